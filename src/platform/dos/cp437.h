#pragma once
// The PC character set (code page 437) and Unicode. Every byte has a glyph: 0x00 and 0xFF
// are blanks (shown as U+0020 and U+00A0), 0x01-0x1F are the PC's pictures (smileys, card
// suits, arrows...), 0x7F is the house. Used by the local renderer and by the link to a
// caller whose terminal speaks UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morva {

// The Unicode character that shows CP437 byte `ch` on a terminal.
char32_t Cp437ToUnicode(uint8_t ch);

// The CP437 byte for a Unicode character, if the code page has it. Printable ASCII maps to
// itself; control characters U+0000-U+001F and U+007F map to themselves too (they are keys
// and controls, not the pictures); the pictures' own code points map to 0x01-0x1F and 0x7F.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

// CP437 text as UTF-8, every byte by its glyph (for logs, tests and terminals).
std::string Cp437ToUtf8(std::string_view text);

// UTF-8 text as CP437, characters the code page lacks replaced by `missing`.
std::string Utf8ToCp437(std::string_view text, char missing = '?');

// The UTF-8 sequence at the start of `bytes`, whose first byte is 128 or more.
struct Utf8Sequence {
  enum Kind {
    kChar,     // a whole sequence: `length` bytes, `code_point`
    kPartial,  // a lead byte whose sequence has not all arrived yet
    kBroken,   // not a lead byte (`length` 1), or a lead cut short by a byte that cannot
               // continue it (`length`: the bytes before that byte)
  } kind = kBroken;
  size_t length = 1;
  char32_t code_point = 0;
  // kChar only: the shortest form of a code point in range that is not a surrogate.
  bool well_formed = false;
};
Utf8Sequence ReadUtf8Sequence(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace morva
