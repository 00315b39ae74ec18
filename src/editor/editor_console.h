#pragma once
// The editor's way to the local console: keys read one at a time without busy-waiting,
// the sounds the editor makes, and the one screen save area the forms share.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/os/clock.h"
#include "platform/screen/local_console.h"
#include "platform/screen/text_screen.h"

namespace morva {

// Thrown when the terminal went away (end of input, hang-up): the editor cannot go on and
// ends without touching any file further.
class ConsoleClosed : public std::runtime_error {
 public:
  ConsoleClosed() : std::runtime_error("the console's terminal went away") {}
};

struct EditorConsole {
  EditorConsole(LocalConsole& localConsole, Clock& clockRef)
      : console(localConsole), clock(clockRef) {}

  TextScreen& screen() { return console.Screen(); }

  LocalConsole& console;
  Clock& clock;
  // The save area of "save rectangle" / "restore rectangle": the most recent save only.
  SavedRect saveArea;
};

// Waits for the next key (see LocalConsole::ReadKey for its form). The screen is painted
// before waiting; the wait sleeps in poll() on the keyboard (or on the clock when the
// console has no keyboard fd). Throws ConsoleClosed when the terminal is gone.
std::string WaitKey(EditorConsole& io);

// The refused-key sound: 700 Hz for about 11 ms, then 880 Hz for about 16 ms.
void ErrorSound(EditorConsole& io);
// The bell that answers a refused value.
void Bell(EditorConsole& io);
// The short tone of a window opening (divisor 880 of the 1.19 MHz tone clock).
void OpeningTone(EditorConsole& io);

inline constexpr int kErrorSoundLowHz = 700;
inline constexpr int kErrorSoundHighHz = 880;
inline constexpr int kBellHz = 800;
inline constexpr int kOpeningToneHz = 1356;

// Clears the screen to blanks in attribute 7 and puts the cursor at the top left.
void ClearScreen(EditorConsole& io);

// Teletype output at the cursor in attribute 7: "\r\n" starts the next row; text wraps at
// column 80. Used by the plain-text dialogues.
void PrintText(EditorConsole& io, std::string_view text);

// Reads a line typed at the cursor: printable characters are echoed, Backspace takes the
// last one back, Enter ends the line (not part of it). Other keys are ignored.
std::string ReadLine(EditorConsole& io);

}  // namespace morva
