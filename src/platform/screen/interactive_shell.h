#pragma once
// The sysop's interactive shell, run on the local terminal while the door waits.
//
// The shell is the program named by the environment variable SHELL, or /bin/sh when SHELL
// is unset, empty or cannot be started. It is started without arguments (an interactive
// shell, no command), gets the terminal as its standard input, output and error, and the
// call returns once it has ended. The caller suspends its own use of the terminal around
// the call (LocalConsole::Suspend / Resume).

#include <string>

namespace morva {

// The shell program that RunInteractiveShell tries first: $SHELL, or "/bin/sh".
std::string InteractiveShellPath();

// Runs the shell and waits for it. `terminalFd` is the terminal it is given as fds 0, 1
// and 2; -1 (or one of 0, 1, 2: the program's own terminal) leaves it the program's own
// fds 0, 1 and 2. While the shell runs, this process
// ignores the terminal's interrupt and quit keys (they belong to the shell); afterwards,
// when the terminal is this process's controlling terminal, its foreground process group
// is handed back to this process. Returns the shell's exit status (128 + signal number
// when it was killed by a signal; 127, as a shell reports it, when neither $SHELL nor
// /bin/sh could be started), or -1 when the process could not be created.
int RunInteractiveShell(int terminalFd);

}  // namespace morva
