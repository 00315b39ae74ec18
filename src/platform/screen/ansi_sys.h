#pragma once
// The local screen's character output: DOS character output through ANSI.SYS over the BIOS
// teletype, onto a TextScreen. This is not a VT100:
//   - a character written in column 80 wraps at once: the cursor goes to column 1 of the
//     next row (there is no deferred wrap);
//   - only the text window (rows 1..23) scrolls: a line feed or a wrap on row 23 scrolls rows
//     1..23 up by one, blanked in attribute 7, and rows 24..25 (the status lines) are left
//     alone; cursor movement sequences are clamped to the text window too;
//   - ESC[2J clears the text window in the current attribute and homes the cursor;
//   - ESC[s / ESC[u save and restore the cursor position (not the colour);
//   - ESC[K clears from the cursor to the end of the row in the current attribute (and, as
//     callers' terminals do, ESC[1K from the start of the row to the cursor, ESC[2K the row);
//   - SGR: 0 resets to light grey on black, 1 bold (bright foreground), 5 blink (attribute
//     bit 7), 7 reverse (foreground and background swapped), 8 concealed (foreground set to
//     the background colour), 30-37 foreground, 40-47 background; other numbers are ignored.
//     SGR changes the screen's current attribute (TextScreen::Attribute), which is also
//     what the text written here gets;
//   - CUP (H, f), CUU (A), CUD (B), CUF (C), CUB (D): a missing or 0 parameter counts as 1;
//   - ESC[=7l / ESC[?7l turn the wrap at column 80 off (a character in column 80 stays
//     there), ESC[=7h / ESC[?7h turn it on again;
//   - BS (8) moves left, not past column 1, erasing nothing; CR (13) goes to column 1; LF (10)
//     goes down one row (scrolling on row 23), the column stays; TAB (9) writes blanks up to
//     the next tab stop (columns 9, 17, 25, ...), as DOS console output does; BEL (7) calls
//     the beep callback and writes nothing.
// Every other byte, control characters included, is shown as its CP437 glyph, as the BIOS
// teletype does. So a form feed (12) shows the glyph 0x0C locally: the door sends its form
// feeds to the caller only and clears the local window itself, so no form feed reaches here
// in normal use.
//
// Escape sequences are swallowed, never printed, whether known or not; in particular the
// ANSI.SYS keyboard reassignment (ESC[code;"string"p) is parsed and ignored, so text shown on
// the screen can never redefine keys. ESC followed by anything but "[" swallows both bytes,
// or three and more with intermediate bytes (ESC ( B); ESC followed by a control character
// is dropped and the control character acts. A
// sequence longer than 256 bytes is dropped up to its final byte. A control character or a
// byte of 128 or more inside a sequence ends it unexecuted and then acts or shows as usual.
// A sequence split across two writes works: the parser keeps its state between calls.
//
// A write of plain text (characters, CR and LF) that scrolls the window by more rows than
// it holds draws only what is still in the window at its end: the rows that scroll away
// within the write are passed over, the cursor followed exactly. The screen is left as
// writing every character would leave it, cells, cursor and changed rows alike.
//
// The file holds two layers, usable apart: AnsiParser (bytes -> events) and AnsiSys (events
// -> cursor, pen and cells).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/text_screen.h"

namespace morva {

// Receives what the parser found.
class AnsiHandler {
 public:
  virtual ~AnsiHandler() = default;
  // A character to show (any byte that is not part of a sequence and not ESC).
  virtual void Print(uint8_t ch) = 0;
  // A run of characters to show, none of them a control character (below 32): as Print of
  // each in turn, which is what this one does.
  virtual void PrintRun(std::string_view run) {
    for (char ch : run) Print(static_cast<uint8_t>(ch));
  }
  // A control sequence ESC [ ... final. `private_marker` is the leading "=", "?", "<" or
  // ">" (0 if none). `params` are the numbers between ";" (-1 for an empty one; values are capped
  // at 9999; at most 16 are kept). Quoted strings inside the sequence are skipped.
  virtual void Csi(char private_marker, const std::vector<int>& params, char final_byte) = 0;
};

// Bytes to events. Control characters reach the handler through Print as well: the handler
// decides which ones act.
class AnsiParser {
 public:
  explicit AnsiParser(AnsiHandler& handler) : handler_(handler) {}
  void Feed(std::string_view bytes);
  void Feed(uint8_t byte);
  // True while a sequence is incomplete (between writes).
  bool InSequence() const { return state_ != State::kGround; }

 private:
  // kSkip: a sequence grew too long; its bytes are dropped up to its final byte.
  enum class State { kGround, kEscape, kCsi, kQuoted, kSkip };
  void Dispatch(char final_byte);
  void Abandon() { state_ = State::kGround; }

  AnsiHandler& handler_;
  State state_ = State::kGround;
  char marker_ = 0;
  char quote_ = 0;
  std::vector<int> params_;
  int current_ = -1;  // the number being read, -1 when none yet
  int length_ = 0;    // bytes of the sequence so far
};

// The ANSI.SYS interpreter over a TextScreen. It keeps no copy of the screen: the cursor and
// the current attribute live in the TextScreen, so text written directly into the cells (the
// status lines) and text written through here meet on one screen.
class AnsiSys : private AnsiHandler {
 public:
  // `window_bottom` is the last row that text scrolls in (23 for the door; 25 gives a
  // full-screen teletype).
  explicit AnsiSys(TextScreen& screen, int window_bottom = kTextWindowBottom);

  // Writes bytes as DOS character output would.
  void Write(std::string_view bytes);
  void Write(char ch);

  // With `on`, a line feed (10) written while the cursor is on the window's last row also
  // returns the cursor to column 1 (whatever the parser makes of the byte), as the door's
  // text output does. Off by default.
  void SetBottomLineFeedReturns(bool on) { bottom_line_feed_returns_ = on; }

  // Called for every BEL (7). None by default.
  void SetBeep(std::function<void()> beep) { beep_ = std::move(beep); }

  // Clears the text window in the current attribute and homes the cursor (as ESC[2J).
  void ClearWindow();
  // Scrolls the text window up one row, blanked in attribute 7; the cursor stays.
  void ScrollWindow();

  // How many written bytes scrolled away unseen and were passed over (see above).
  uint64_t PassedOver() const { return passed_over_; }
  TextScreen& Screen() { return screen_; }

 private:
  void Print(uint8_t ch) override;
  void PrintRun(std::string_view run) override;
  void Csi(char private_marker, const std::vector<int>& params, char final_byte) override;
  void PutGlyph(uint8_t ch);
  // Writes `bytes` through the parser, one line feed at a time when the bottom line feed
  // returns.
  void Feed(std::string_view bytes);
  // Passes over the start of `bytes` that scrolls out of the window unseen (see above),
  // leaving the screen as writing it would: how many bytes it passed over (0 when none
  // could be). `plainEnd` is set to where the plain text at the start of `bytes` ends.
  size_t PassUnseen(std::string_view bytes, size_t& plainEnd);
  void LineFeed();
  void MoveTo(int row, int col);
  void SelectGraphicRendition(const std::vector<int>& params);

  TextScreen& screen_;
  AnsiParser parser_;
  int window_bottom_;
  std::function<void()> beep_;
  bool wrap_ = true;
  bool bottom_line_feed_returns_ = false;
  uint64_t passed_over_ = 0;
  int saved_row_ = 1;
  int saved_col_ = 1;
  // SGR works on the screen's current attribute, so a colour set directly on the screen
  // (after the status lines are drawn) is what the next sequence changes. Reverse video is
  // remembered so that colours chosen while it is on land on the swapped halves.
  bool reverse_ = false;
};

}  // namespace morva
