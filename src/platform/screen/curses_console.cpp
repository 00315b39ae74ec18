// The local console on a terminal. The PC's text screen is a TextScreen in memory; this file
// paints it with ncursesw and turns the terminal's key bytes into PC keys. Keys are read
// from the terminal's file descriptor directly (poll + read) and decoded by KeyDecoder;
// ncurses is used for output only, so its own key handling never runs.

#include "platform/screen/curses_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/os/unique_fd.h"
#include "platform/screen/key_decoder.h"

// Last: ncurses defines macros such as `move`, `clear` and `timeout`; without those that
// stand for functions, what it defines are types, constants and its variables.
#define NCURSES_NOMACROS
#include <curses.h>

namespace morva {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A lone ESC is taken as the Esc key when nothing followed it for this long.
constexpr auto kEscapeTimeout = std::chrono::milliseconds(50);
// Bells closer together than this ring once (the editor's error sound is two tones).
constexpr auto kBellGap = std::chrono::milliseconds(100);
// How long the notice of a terminal too small for the screen stays on its bottom row.
constexpr auto kSmallTerminalNoticeTime = std::chrono::seconds(5);

class HeadlessConsole : public LocalConsole {
 public:
  // `unusable`: standing in for a terminal that is there but cannot be driven.
  explicit HeadlessConsole(bool unusable = false) : unusable_(unusable) {}
  TextScreen& Screen() override { return screen_; }
  void Refresh() override { screen_.MarkClean(); }
  std::string ReadKey() override { return ""; }
  int InputFd() const override { return -1; }
  void Beep(int, int) override {}
  void Suspend(Handover) override {}
  void Resume() override {}
  bool Present() const override { return false; }
  bool Unusable() const override { return unusable_; }

 private:
  TextScreen screen_;
  bool unusable_ = false;
};

bool CodesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// ncursesw shows non-ASCII characters only under a UTF-8 character type.
void EnsureUtf8CharacterType() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current != nullptr && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0)
    return;  // the program chose its locale itself
  if (std::setlocale(LC_CTYPE, "") != nullptr && CodesetIsUtf8()) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C");
}

// The PC colour numbers (blue = 1, red = 4) as curses colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The terminal's size from the kernel; false when it gives none (then curses' own idea,
// from the terminal description, is all there is).
bool KernelTerminalSize(int fd, int& rows, int& cols) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  cols = size.ws_col;
  return true;
}

// What a terminal of `rows` x `cols` cannot show of the 80 x 25 screen, as one line for
// the sysop (short enough for a terminal of 66 columns); empty when the screen fits.
std::string SmallTerminalNotice(int rows, int cols) {
  if (rows >= kScreenRows && cols >= kScreenCols) return "";
  auto range = [](const char* one, const char* many, int first, int last) {
    return first == last
               ? std::string(one) + " " + std::to_string(last)
               : std::string(many) + " " + std::to_string(first) + "-" + std::to_string(last);
  };
  std::string hidden;
  if (rows < kScreenRows) hidden = range("row", "rows", rows + 1, kScreenRows);
  if (cols < kScreenCols) {
    if (!hidden.empty()) hidden += ", ";
    hidden += range("column", "columns", cols + 1, kScreenCols);
  }
  return " Terminal " + std::to_string(cols) + "x" + std::to_string(rows) + ", needs " +
         std::to_string(kScreenCols) + "x" + std::to_string(kScreenRows) + ": " + hidden +
         " not shown ";
}

// Why curses cannot drive a terminal of type `type` ($TERM when empty) on `fd`; empty when
// it can. Asked before newterm, which would only fail (and keep memory it took).
std::string TerminalTypeProblem(const std::string& type, int fd);

// Sends the current terminal's code for its normal colours and attributes (sgr0), when it
// has one. Defined after term.h.
void SendNormalAttributes();

class CursesConsole;
CursesConsole* g_open_console = nullptr;  // for the exit hook: one terminal console at a time
void RestoreTerminalAtExit();

// Closes a stream (with the descriptor under it) when its owner goes.
struct CloseFile {
  void operator()(FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<FILE, CloseFile>;

class CursesConsole : public LocalConsole {
 public:
  // Paints on `out` and reads keys from `input_fd`; `in` is what curses is given as its
  // input. `owned` (when given) is closed after curses has let go of the terminal.
  CursesConsole(FILE* out, FILE* in, int input_fd, OwnedFile owned, const std::string& type)
      : owned_(std::move(owned)), out_(out), in_(in), input_fd_(input_fd) {
    if (g_open_console != nullptr) throw std::runtime_error("a terminal console is already open");
    EnsureUtf8CharacterType();
    const std::string problem = TerminalTypeProblem(type, fileno(out_));
    if (!problem.empty()) throw std::runtime_error(problem);
    term_ = newterm(type.empty() ? nullptr : type.c_str(), out_, in_);
    if (term_ == nullptr) throw std::runtime_error("the terminal cannot be set up");
    set_term(term_);
    raw();
    noecho();
    nonl();
    WINDOW* window = stdscr;
    intrflush(window, FALSE);
    scrollok(window, FALSE);
    leaveok(window, FALSE);
    SetUpColours();
    g_open_console = this;
    static bool hook_registered = false;
    if (!hook_registered) {
      std::atexit(RestoreTerminalAtExit);
      hook_registered = true;
    }
    screen_.MarkAllDirty();
    Refresh();
  }

  ~CursesConsole() override {
    Close();
    if (term_ != nullptr) delscreen(term_);
  }

  CursesConsole(const CursesConsole&) = delete;
  CursesConsole& operator=(const CursesConsole&) = delete;

  // Gives the terminal back its normal modes (the destructor and the exit hook).
  void Close() {
    if (g_open_console == this) g_open_console = nullptr;
    // A terminal lent on the console's screen has not left that screen yet.
    if ((!suspended_ || lent_) && !gone_ && term_ != nullptr) {
      set_term(term_);
      endwin();
    }
    suspended_ = true;
    lent_ = false;
  }

  TextScreen& Screen() override { return screen_; }

  void Refresh() override {
    if (gone_ || suspended_) return;
    set_term(term_);
    FollowTerminalSize();
    bool painted = false;
    for (int row = 1; row <= kScreenRows; ++row) {
      if (!screen_.RowDirty(row)) continue;
      for (int col = 1; col <= kScreenCols; ++col) PaintCell(row, col, screen_.At(row, col));
      painted = true;
    }
    painted = PaintNotice() || painted;
    if (painted || screen_.CursorDirty()) {
      const int visibility =
          !screen_.CursorVisible() ? 0 : (screen_.CursorFirstLine() <= 4 ? 2 : 1);
      if (visibility != cursor_visibility_) {
        curs_set(visibility);
        cursor_visibility_ = visibility;
      }
      wmove(stdscr, screen_.CursorRow() - 1, screen_.CursorCol() - 1);
      wnoutrefresh(stdscr);
      doupdate();
    }
    screen_.MarkClean();
  }

  std::string ReadKey() override {
    if (gone_) return "";
    ReadAvailable();
    std::string key = decoder_.Next();
    if (key.empty() && decoder_.Pending() && SteadyClock::now() - last_byte_ >= kEscapeTimeout) {
      decoder_.Flush();
      key = decoder_.Next();
    }
    return key;
  }

  int InputFd() const override { return gone_ ? -1 : input_fd_; }

  void Beep(int, int) override {
    if (gone_ || suspended_) return;
    const auto now = SteadyClock::now();
    if (rang_ && now - last_bell_ < kBellGap) return;
    rang_ = true;
    last_bell_ = now;
    set_term(term_);
    beep();
  }

  void Suspend(Handover how) override {
    if (gone_ || suspended_) return;
    set_term(term_);
    if (how == Handover::kTerminalScreen) {
      endwin();  // leaves the console's screen (the terminal's alternate screen)
    } else {
      // endwin would leave the alternate screen as well and show the terminal's old
      // lines behind the program. Only the modes go back: the screen stays as painted,
      // the cursor where the console put it, in the terminal's normal colours.
      Refresh();
      SendNormalAttributes();
      curs_set(1);
      doupdate();  // writes out what curses holds back
      reset_shell_mode();
      lent_ = true;
    }
    suspended_ = true;
  }

  void Resume() override {
    if (gone_ || !suspended_ || g_open_console != this) return;
    set_term(term_);
    reset_prog_mode();
    if (lent_) {
      // The program may have left other colours set; curses takes them to be the normal
      // ones it set before, so the terminal is told the same before the repaint.
      SendNormalAttributes();
      lent_ = false;
    }
    clearok(curscr, TRUE);
    suspended_ = false;
    cursor_visibility_ = -1;
    screen_.MarkAllDirty();
    Refresh();
  }

  bool Present() const override { return !gone_; }

 private:
  // A terminal that changed its size has lost what it showed (a terminal drops the cells
  // outside a smaller window and shows blanks where it grows again), while the cells of
  // the screen are painted only when they change: after a change of size curses takes
  // the new size and everything is painted again. The size is asked of the kernel at
  // every refresh rather than on SIGWINCH, which a terminal device that is not the
  // program's own (MORVA_CONSOLE) never sends. A terminal smaller than the screen shows
  // what fits, and its bottom row says for a while what does not.
  void FollowTerminalSize() {
    int rows = 0;
    int cols = 0;
    if (!KernelTerminalSize(fileno(out_), rows, cols)) {
      rows = LINES;
      cols = COLS;
    }
    if (rows == rows_ && cols == cols_) return;
    const bool first = rows_ == 0;
    rows_ = rows;
    cols_ = cols;
    if (rows != LINES || cols != COLS) resize_term(rows, cols);
    if (!first) {
      clearok(curscr, TRUE);
      cursor_visibility_ = -1;
      screen_.MarkAllDirty();
    }
    notice_ = SmallTerminalNotice(rows, cols);
    notice_row_ = std::min(rows, kScreenRows);
    if (!notice_.empty()) notice_until_ = SteadyClock::now() + kSmallTerminalNoticeTime;
    notice_shown_ = false;
  }

  // Shows the small-terminal notice on the terminal's bottom row while it is due, and the
  // screen's own row again once it is over. True when it painted anything.
  bool PaintNotice() {
    if (notice_.empty()) return false;
    if (SteadyClock::now() >= notice_until_) {
      for (int col = 1; col <= kScreenCols; ++col)
        PaintCell(notice_row_, col, screen_.At(notice_row_, col));
      notice_.clear();
      return true;
    }
    if (notice_shown_ && !screen_.RowDirty(notice_row_)) return false;
    // The notice, and blanks after it to the end of the row: nothing of what the row holds
    // (the status line, on a terminal of 24 rows) shows behind it.
    const size_t width = static_cast<size_t>(std::clamp(cols_, 0, kScreenCols));
    const std::string text = notice_.substr(0, width);
    for (size_t i = 0; i < width; ++i) {
      const bool inNotice = i < text.size();
      wchar_t ch[2] = {static_cast<wchar_t>(inNotice ? text[i] : ' '), L'\0'};
      cchar_t cc;
      setcchar(&cc, ch, inNotice ? A_REVERSE | A_BOLD : A_NORMAL, 0, nullptr);
      AddCharacter(notice_row_ - 1, static_cast<int>(i), cc);
    }
    notice_shown_ = true;
    return true;
  }

  void SetUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    // 16 foregrounds need 128 pairs; with fewer, the bright ones are the dark ones in bold.
    const int pairs = COLOR_PAIRS;
    sixteen_ = COLORS >= 16 && pairs >= 128;
    if (!sixteen_ && pairs < 64) return;
    colours_ = true;
    const int foregrounds = sixteen_ ? 16 : 8;
    for (int fg = 0; fg < foregrounds; ++fg)
      for (int bg = 0; bg < 8; ++bg) {
        if (fg == 0 && bg == 0) continue;  // pair 0 is the terminal's own; see PaintCell
        const short colour = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
        init_pair(static_cast<short>(fg * 8 + bg), colour, kCursesColour[bg]);
      }
  }

  void PaintCell(int row, int col, Cell cell) {
    int fg = cell.attr & 0x0F;
    const int bg = (cell.attr >> 4) & 0x07;
    attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
    short pair = 0;
    if (colours_) {
      if (!sixteen_ && fg >= 8) {
        attrs |= A_BOLD;
        fg -= 8;
      }
      if (fg == 0 && bg == 0) {
        // Black on black shows nothing but black: a blank in grey on black looks the same.
        text[0] = L' ';
        fg = 7;
      }
      pair = static_cast<short>(fg * 8 + bg);
    } else {
      if (fg >= 8) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
    }
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    AddCharacter(row - 1, col - 1, cc);  // nothing past a small terminal's edge: clipped
  }

  // Puts `cc` at (`y`, `x`) of the terminal's window, from 0; a place outside it is left.
  void AddCharacter(int y, int x, const cchar_t& cc) {
    WINDOW* window = stdscr;
    if (wmove(window, y, x) != ERR) wadd_wch(window, &cc);
  }

  // Takes the bytes the terminal has sent, without waiting.
  void ReadAvailable() {
    pollfd pfd{input_fd_, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0) return;
    if (pfd.revents & POLLIN) {
      char buffer[256];
      const ssize_t n = read(input_fd_, buffer, sizeof buffer);
      if (n > 0) {
        decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        last_byte_ = SteadyClock::now();
        return;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    } else if (!(pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      return;
    }
    // End of input, hang-up or a read error: the terminal has gone.
    gone_ = true;
    if (g_open_console == this) g_open_console = nullptr;
  }

  OwnedFile owned_;  // first in, last out: closed after the destructor's delscreen
  FILE* out_;
  FILE* in_;
  int input_fd_;
  SCREEN* term_ = nullptr;
  TextScreen screen_;
  KeyDecoder decoder_;
  SteadyClock::time_point last_byte_{};
  SteadyClock::time_point last_bell_{};
  bool rang_ = false;
  bool colours_ = false;
  bool sixteen_ = false;
  bool suspended_ = false;
  bool lent_ = false;  // suspended with the console's screen left on the terminal
  bool gone_ = false;
  int cursor_visibility_ = -1;
  // The terminal's size as last seen (0 before the first refresh).
  int rows_ = 0;
  int cols_ = 0;
  // The small-terminal notice: its text (empty when none is due), its row, its end.
  std::string notice_;
  int notice_row_ = kScreenRows;
  SteadyClock::time_point notice_until_{};
  bool notice_shown_ = false;
};

void RestoreTerminalAtExit() {
  if (g_open_console != nullptr) g_open_console->Close();
}

}  // namespace

std::unique_ptr<LocalConsole> OpenTerminalConsole(const std::string& terminal_type,
                                                  std::string* headless_reason) {
  auto headless = [headless_reason](std::string reason) {
    if (headless_reason != nullptr) *headless_reason = std::move(reason);
    return MakeHeadlessConsole();
  };
  if (!isatty(STDIN_FILENO)) return headless("standard input is not a terminal");
  if (!isatty(STDOUT_FILENO)) return headless("standard output is not a terminal");
  try {
    return std::make_unique<CursesConsole>(stdout, stdin, STDIN_FILENO, nullptr, terminal_type);
  } catch (const std::runtime_error& error) {
    // A terminal type curses does not know, or one that cannot place the cursor.
    if (headless_reason != nullptr) *headless_reason = error.what();
    return std::make_unique<HeadlessConsole>(true);
  }
}

std::unique_ptr<LocalConsole> OpenDeviceConsole(const std::string& device_path,
                                                const std::string& terminal_type) {
  UniqueFd fd(open(device_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd)
    throw std::runtime_error("cannot open console " + device_path + ": " + std::strerror(errno));
  if (!isatty(fd.Get())) throw std::runtime_error("console " + device_path + " is not a terminal");
  OwnedFile file(fdopen(fd.Get(), "r+"));
  if (file == nullptr)
    throw std::runtime_error("cannot open console " + device_path + ": " + std::strerror(errno));
  const int input_fd = fd.Release();  // the stream closes it from now on
  FILE* stream = file.get();
  try {
    return std::make_unique<CursesConsole>(stream, stream, input_fd, std::move(file),
                                           terminal_type);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("console " + device_path + ": " + error.what());
  }
}

std::unique_ptr<LocalConsole> MakeHeadlessConsole() {
  return std::make_unique<HeadlessConsole>();
}

}  // namespace morva

// Last of all: term.h defines a macro for every capability name (`lines`, `columns`, ...).
#include <term.h>

namespace morva {
namespace {

std::string TerminalTypeProblem(const std::string& type, int fd) {
  const char* env = std::getenv("TERM");
  const std::string name = !type.empty() ? type : (env != nullptr ? env : "");
  if (name.empty()) return "TERM is not set, so the terminal's type is not known";
  int found = 0;
  if (setupterm(name.c_str(), fd, &found) == OK) {
    // A terminal that cannot move its cursor (dumb, a printing terminal) would show the
    // screen as a stream of garbage.
    const char* move = tigetstr("cup");
    const bool moves = move != nullptr && move != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (moves) return "";
    return "terminal type \"" + name + "\" cannot place the cursor (TERM)";
  }
  if (found < 0) return "no terminal database (terminfo) to look up TERM=" + name + " in";
  return "unknown terminal type \"" + name + "\" (TERM)";
}

void SendNormalAttributes() {
  if (exit_attribute_mode != nullptr) putp(exit_attribute_mode);
}

}  // namespace
}  // namespace morva
