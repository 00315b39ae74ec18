#pragma once
// Local consoles on a real terminal, painted with ncursesw, and the headless console.
//
// The terminal shows the 80 x 25 TextScreen at its top-left corner: CP437 characters as the
// matching Unicode characters, the 16 PC colours (16 terminal colours when the terminal has
// them, otherwise 8 colours with bold for the bright foregrounds), blink as blink, and the
// cursor where the TextScreen has it. Keys are read as raw bytes and decoded into PC keys
// (key_decoder.h); the terminal is put in raw mode (no echo, no signals from Ctrl-C, no
// CR/LF translation) while the console is open, and restored when it is destroyed, when
// the program exits, and on Suspend.
//
// Painting Unicode needs a UTF-8 character type: when the program's LC_CTYPE is still the
// "C" locale, opening a terminal console sets LC_CTYPE from the environment, or to C.UTF-8
// when the environment gives no UTF-8 locale.
//
// When the terminal goes away (end of input, hang-up, read error) the console turns
// headless: Present() becomes false, InputFd() -1, and nothing more is painted.
//
// The terminal may change its size at any time: the next Refresh notices it and paints
// the whole screen again. A terminal smaller than 80 x 25 shows what fits; when it is so
// at the start, and whenever it becomes so, its bottom row says for a few seconds which
// rows and columns are not shown.
//
// Only one terminal console may be open at a time in a process.

#include <memory>
#include <string>

#include "platform/screen/local_console.h"

namespace morva {

// A console on the program's own terminal (standard input and output), when both are
// terminals; otherwise a headless console, and `headless_reason` (when given) says why:
// no terminal, TERM not set, a terminal type the terminal database does not know or one
// that cannot place the cursor (dumb). In the last cases a terminal is there that cannot
// be driven: the headless console says so (Unusable). `terminal_type` overrides $TERM
// when not empty.
std::unique_ptr<LocalConsole> OpenTerminalConsole(const std::string& terminal_type = "",
                                                  std::string* headless_reason = nullptr);

// A console on the terminal device at `device_path` (for example the tty a sysop watches
// while a caller is connected on standard input/output). Throws std::runtime_error with a
// message naming the device when it cannot be opened or is not a terminal.
// `terminal_type` overrides $TERM when not empty.
std::unique_ptr<LocalConsole> OpenDeviceConsole(const std::string& device_path,
                                                const std::string& terminal_type = "");

// A console without terminal: the TextScreen is kept (and can be read back), nothing is
// painted, there are no keys, beeps are silent.
std::unique_ptr<LocalConsole> MakeHeadlessConsole();

}  // namespace morva
