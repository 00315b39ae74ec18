#pragma once
// The sysop's local console: the PC screen, keyboard and speaker of the machine the door
// runs on. On Linux it is a TextScreen painted onto a terminal (curses_console.h), nothing
// at all (a headless console keeps the TextScreen and has no keys), or, in tests, a memory
// console with a key script (memory_console.h).
//
// Keys are PC keys, as the BIOS keyboard gives them: a normal key is a one-character string
// (CP437), an extended key is two characters, "\0" followed by the scan code (see the
// constants in namespace `scan` and ExtendedKey). Enter is "\r" (13), Backspace "\b" (8),
// Esc "\x1b" (27), Tab "\t" (9).

#include <cstdint>
#include <string>

#include "platform/screen/text_screen.h"

namespace morva {

// PC keyboard scan codes of the extended keys the programs use.
namespace scan {
inline constexpr uint8_t kShiftTab = 15;
inline constexpr uint8_t kAltQ = 16, kAltW = 17, kAltE = 18, kAltR = 19, kAltT = 20, kAltY = 21,
                         kAltU = 22, kAltI = 23, kAltO = 24, kAltP = 25;
inline constexpr uint8_t kAltA = 30, kAltS = 31, kAltD = 32, kAltF = 33, kAltG = 34, kAltH = 35,
                         kAltJ = 36, kAltK = 37, kAltL = 38;
inline constexpr uint8_t kAltZ = 44, kAltX = 45, kAltC = 46, kAltV = 47, kAltB = 48, kAltN = 49,
                         kAltM = 50;
inline constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65,
                         kF8 = 66, kF9 = 67, kF10 = 68;
inline constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                         kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr uint8_t kF11 = 133, kF12 = 134;
}  // namespace scan

// The two-character key "\0" + scan code.
inline std::string ExtendedKey(uint8_t scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}
inline bool IsExtendedKey(const std::string& key) {
  return key.size() == 2 && key[0] == '\0';
}

class LocalConsole {
 public:
  virtual ~LocalConsole() = default;

  // The screen the programs write into (through AnsiSys or cell by cell) and read back.
  // It exists on every console, headless ones included.
  virtual TextScreen& Screen() = 0;

  // Paints the cells that changed since the last call, and the cursor. A no-op when there
  // is no terminal. Cheap when nothing changed; call it before waiting for input.
  virtual void Refresh() = 0;

  // Reads one key without waiting. Returns "" when no key is waiting, a one-character
  // string for a normal key, or "\0" + scan code for an extended key. A lone Esc from a
  // terminal is only known to be one when no further byte followed it for a short time
  // (about 50 ms): it is returned by a call made after that time, so a caller waiting for
  // keys must call again within a poll() timeout of that order while keys are due.
  // Keys read together with another (a paste, a burst of type-ahead) stay in the console,
  // where polling InputFd no longer sees them: after a key, call again before waiting.
  virtual std::string ReadKey() = 0;

  // A file descriptor that becomes readable when key bytes arrive, for poll(); -1 when the
  // console has no keyboard (headless, memory console). Do not read from it.
  virtual int InputFd() const = 0;

  // A tone of `frequency` Hz for `milliseconds`. On a terminal this is the terminal bell
  // (tones closer together than 100 ms ring once); it never waits.
  virtual void Beep(int frequency, int milliseconds) = 0;

  // What the terminal shows while another program has it.
  enum class Handover {
    // The terminal's own screen as it was before the console took it: the sysop's shell
    // comes back to the lines it left.
    kTerminalScreen,
    // The console's screen as it stands, the cursor where the console left it and the
    // colours reset: a program run for the caller (a transfer, the archive viewer) writes
    // on what the caller saw, as it does on a caller's line.
    kConsoleScreen,
  };

  // Gives the terminal to another program and takes it back: Suspend restores the
  // terminal's normal modes and shows the screen `how` says; Resume sets the modes again
  // and repaints everything. Both are no-ops without a terminal; calls do not nest.
  virtual void Suspend(Handover how) = 0;
  virtual void Resume() = 0;

  // True when a terminal shows this console (false when headless).
  virtual bool Present() const = 0;

  // True for a headless console standing in for a terminal that is there but cannot be
  // driven (a terminal type the terminal database does not know, or one that cannot place
  // the cursor): whoever sits at it sees nothing the program shows.
  virtual bool Unusable() const { return false; }
};

// Passes every call on to another console, so that a test stand-in can override just the
// call it cares about. Does not own `target`.
class LocalConsoleWrapper : public LocalConsole {
 public:
  explicit LocalConsoleWrapper(LocalConsole& target) : target_(target) {}
  TextScreen& Screen() override { return target_.Screen(); }
  void Refresh() override { target_.Refresh(); }
  std::string ReadKey() override { return target_.ReadKey(); }
  int InputFd() const override { return target_.InputFd(); }
  void Beep(int frequency, int milliseconds) override { target_.Beep(frequency, milliseconds); }
  void Suspend(Handover how) override { target_.Suspend(how); }
  void Resume() override { target_.Resume(); }
  bool Present() const override { return target_.Present(); }
  bool Unusable() const override { return target_.Unusable(); }

 private:
  LocalConsole& target_;
};

}  // namespace morva
