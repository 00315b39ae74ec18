/*
 * Gives the forms blocking key input, sounds and plain teletype output on top of a console that is
 * only polled. ReadLine is built from WaitKey and PrintText and shares the screen's cursor with
 * PrintText, so the echo continues where the last output ended. A lost terminal surfaces as
 * ConsoleClosed from WaitKey and passes through ReadLine to its caller.
 */
#include "editor/editor_console.h"

#include <array>

#include "platform/os/wait.h"

namespace morva {
namespace {

// The console's Esc timeout is about 50 ms: waking at that pace lets a lone Esc come out
// on time. Nothing runs between the wakes but one ReadKey.
constexpr int kKeyPollMs = 50;
constexpr size_t kMaxLineLength = 255;

}  // namespace

std::string WaitKey(EditorConsole& io) {
  for (;;) {
    std::string key = io.console.ReadKey();
    if (!key.empty()) return key;
    // Checked only after an empty read, so a key that can still be read is delivered before the
    // loss is reported.
    if (!io.console.Present()) throw ConsoleClosed();
    io.console.Refresh();
    std::array<int, 1> fds{io.console.InputFd()};
    WaitForInput(fds, kKeyPollMs, io.clock);
  }
}

void ErrorSound(EditorConsole& io) {
  io.console.Beep(kErrorSoundLowHz, 11);
  io.console.Beep(kErrorSoundHighHz, 16);
}

void Bell(EditorConsole& io) {
  io.console.Beep(kBellHz, 250);
}

void OpeningTone(EditorConsole& io) {
  io.console.Beep(kOpeningToneHz, 5);
}

void ClearScreen(EditorConsole& io) {
  io.screen().Clear(kDefaultAttribute);
  io.screen().SetCursor(1, 1);
}

void PrintText(EditorConsole& io, std::string_view text) {
  TextScreen& screen = io.screen();
  int row = screen.CursorRow();
  int col = screen.CursorCol();
  for (char c : text) {
    if (c == '\r') {
      col = 1;
    } else if (c == '\n') {
      if (row < kScreenRows) ++row;
    } else {
      screen.Put(row, col, static_cast<uint8_t>(c), kDefaultAttribute);
      if (++col > kScreenCols) {
        col = 1;
        // Nothing scrolls: on the bottom row a wrap returns to column 1 of the same row, and later
        // text overwrites it.
        if (row < kScreenRows) ++row;
      }
    }
  }
  screen.SetCursor(row, col);
}

std::string ReadLine(EditorConsole& io) {
  io.screen().SetCursorVisible(true);
  std::string line;
  for (;;) {
    std::string key = WaitKey(io);
    if (IsExtendedKey(key)) continue;
    char c = key[0];
    if (c == '\r') break;
    if (c == '\b') {
      if (line.empty()) continue;
      line.pop_back();
      TextScreen& screen = io.screen();
      int row = screen.CursorRow();
      int col = screen.CursorCol() - 1;
      // Undoes the wrap of PrintText: from column 1, the last character typed lies in column 80 of
      // the row above.
      if (col < 1) {
        col = kScreenCols;
        if (row > 1) --row;
      }
      screen.Put(row, col, ' ', kDefaultAttribute);
      screen.SetCursor(row, col);
      continue;
    }
    // The cast keeps characters from 128 up, negative where char is signed, from being taken for
    // control characters.
    if (static_cast<uint8_t>(c) < 32 || line.size() >= kMaxLineLength) continue;
    line.push_back(c);
    PrintText(io, std::string_view(&c, 1));
  }
  PrintText(io, "\r\n");
  return line;
}

}  // namespace morva
