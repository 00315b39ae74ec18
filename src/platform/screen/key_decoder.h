#pragma once
// Terminal keyboard bytes -> PC keys (one CP437 character, or "\0" + scan code). Pure: no
// I/O, no clock; the console feeds it what it read and tells it when no more bytes came.
//
// What is recognised:
//   - cursor keys as ESC [ A..D and ESC O A..D (up 72, down 80, right 77, left 75);
//   - Home 71 / End 79 as ESC [ H / F, ESC O H / F, ESC [ 1~ / 4~, ESC [ 7~ / 8~;
//     Ins 82 ESC [ 2~, Del 83 ESC [ 3~, PgUp 73 ESC [ 5~, PgDn 81 ESC [ 6~;
//   - F1-F10 (59-68): ESC O P..S, ESC [ 11~..15~, ESC [ 17~..21~ (xterm, vt220), ESC [ [ A..E
//     (Linux console); F11 133 ESC [ 23~, F12 134 ESC [ 24~;
//   - xterm modifier forms (ESC [ 1 ; m X, ESC [ n ; m ~): Shift gives the plain key, Ctrl and
//     Alt give the PC's Ctrl-/Alt- scan codes where the PC has one (Ctrl-Left 115, Alt-F1 104
//     and so on); combinations the PC lacks are dropped;
//   - Shift-Tab ESC [ Z -> scan 15;
//   - Alt-letter from ESC + letter (either case) -> the PC Alt scan code (Alt-A 30 ...),
//     Alt-digit from ESC + digit (Alt-1 120 ... Alt-0 129);
//   - keypad application mode ESC O M -> Enter;
//   - Enter: CR or LF -> 13, and an LF straight after a CR is dropped (one Enter for CR LF);
//   - Backspace: DEL (127) -> 8, which is what the Backspace key sends on most terminals
//     (BS 8 also stays 8); the Delete key is ESC [ 3 ~;
//   - any other byte below 128 passes as itself (Ctrl-A = 1, Tab 9, ...);
//   - bytes of 128 and above are read as UTF-8 (when the decoder is told so) and mapped to
//     CP437; characters CP437 lacks are dropped. Without UTF-8, they pass as themselves.
// A lone ESC stays pending until more bytes come or Flush() is called (the console calls it
// once no byte followed within its escape timeout); then it is Esc (27). Flush on an
// incomplete sequence gives Esc followed by its other bytes as plain keys (ESC O alone is
// Alt-O). Unknown complete sequences (and mouse reports) are swallowed.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace morva {

class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  // Takes bytes read from the terminal. Complete keys become available through Next().
  void Feed(std::string_view bytes);
  // The next decoded key, or "" when none is complete.
  std::string Next();
  // True when Next has a key to give.
  bool HasKeys() const { return !keys_.empty(); }
  // True while the bytes fed end in an incomplete sequence (an ESC, a CSI without its final
  // byte, a partial UTF-8 character) that needs more bytes or a Flush.
  bool Pending() const { return !held_.empty(); }
  // No more bytes came: resolves the pending bytes as described above.
  void Flush();

 private:
  void Decode(bool flushing);
  // Tries to decode the held bytes from the start; returns the number of bytes used, 0
  // when more are needed.
  size_t DecodeOne(std::string_view bytes, bool flushing);
  size_t DecodeEscape(std::string_view bytes, bool flushing);
  size_t DecodeUtf8(std::string_view bytes, bool flushing);
  void Emit(std::string key);

  bool utf8_;
  bool after_cr_ = false;
  std::string held_;
  std::deque<std::string> keys_;
};

}  // namespace morva
