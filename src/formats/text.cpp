/*
 * Trims blanks, converts between numbers and decimal text, clamps numbers and replaces text. The
 * functions keep no state; ReplaceAll changes its argument in place, while the others return a new
 * value.
 */
#include "formats/text.h"

#include <limits>

namespace morva {

std::string RightTrim(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string LeftTrim(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return std::string(text.substr(start));
}

std::string Trim(std::string_view text) {
  return LeftTrim(RightTrim(text));
}

std::string WithTrailingBackslash(std::string_view text) {
  std::string out(text);
  if (out.empty() || out.back() != '\\') out += '\\';
  return out;
}

int64_t BasicVal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the most negative value fits too.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool clamped = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Once clamped, the remaining digits are passed over without changing the value.
    if (clamped) continue;
    // Tests before multiplying, since signed overflow is undefined. The division rounds toward
    // zero: at -922337203685477580 a digit 8 still fits and gives exactly kMin, while a 9 clamps.
    if (value < (kMin + digit) / 10) {
      clamped = true;
      value = kMin;
      continue;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  // kMin has no positive counterpart, so negating it would overflow.
  if (value == kMin) return std::numeric_limits<int64_t>::max();
  return -value;
}

std::string NumberWithLeadingBlank(int64_t n) {
  return n >= 0 ? " " + std::to_string(n) : std::to_string(n);
}

std::string NumberText(int64_t n) {
  return std::to_string(n);
}

int16_t ClampToInt16(int64_t n) {
  if (n < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  if (n > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(n);
}

int32_t ClampToInt32(int64_t n) {
  if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(n);
}

void ReplaceAll(std::string& text, std::string_view search, std::string_view replacement) {
  // An empty search text would match at every position.
  if (search.empty()) return;
  size_t from = 0;
  while (from < text.size()) {
    const size_t at = text.find(search, from);
    if (at == std::string::npos) break;
    text.replace(at, search.size(), replacement);
    // For "B$ B$" with "2400" the text becomes "2400 B$" and `from` is 5, right on the second "B".
    // For "B$B$" that "B" is at 4, so it is passed over.
    from = at + replacement.size() + 1;
  }
}

}  // namespace morva
