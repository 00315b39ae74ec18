#pragma once
// Small text and number helpers shared by the door, the editor and the converters.
// Text is CP437 bytes throughout; "blank" means the space character (32) only, as the
// BASIC trimming functions the data files were written with.

#include <cstdint>
#include <string>
#include <string_view>

namespace morva {

// Trailing, leading, or both kinds of blanks removed.
std::string RightTrim(std::string_view text);
std::string LeftTrim(std::string_view text);
std::string Trim(std::string_view text);

// The text with a "\" appended unless it already ends in one. An empty text gives "\".
std::string WithTrailingBackslash(std::string_view text);

// The decimal value of a text as the door reads numbers from its files: blanks and tabs
// skipped, an optional "+" or "-", then the leading digits; anything after them is
// ignored ("12.7" -> 12, "10 MB" -> 10). No digits gives 0. A value beyond the 64-bit
// range is clamped to it, never wrapped.
int64_t BasicVal(std::string_view text);

// A number shown with its leading blank: " 5", " 0", "-5".
std::string NumberWithLeadingBlank(int64_t n);
// A number as decimal text without blanks: "5", "-5".
std::string NumberText(int64_t n);

// Clamps a wide counter into the range of a stored 16-bit or 32-bit field.
int16_t ClampToInt16(int64_t n);
int32_t ClampToInt32(int64_t n);

// Replaces occurrences of `search` in `text`, scanning left to right. After each
// replacement the next search starts at the second character after the inserted text
// (position of the occurrence + length of the replacement + 1), so a replacement that
// contains `search` is not replaced again, and an occurrence directly following a
// replaced one is skipped: "B$B$" -> "2400B$", "B$ B$" -> "2400 2400".
// An empty `search` changes nothing.
void ReplaceAll(std::string& text, std::string_view search, std::string_view replacement);

}  // namespace morva
