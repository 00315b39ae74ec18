// Built as libncursesw.so.6 in a directory of its own: a library of that name that holds
// nothing of curses. With the directory on LD_LIBRARY_PATH a program finds it in place of
// the real one, and a terminal console has to give the loader's reason instead of a screen.

extern "C" int morva_not_curses() {
  return 0;
}
