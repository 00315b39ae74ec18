#pragma once
// What tests look for in the bytes the caller got: a text counted, the text without colours.

#include <string>
#include <string_view>

namespace morva::testing {

// Non-overlapping occurrences of `needle` in `haystack`; 0 for an empty needle.
inline int CountOf(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// `text` without ANSI escape sequences (ESC [ ... letter) and form feeds: what a caller
// reads, for checks that do not care about colours.
inline std::string PlainText(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() &&
             !((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
        ++i;
      }
      continue;
    }
    if (text[i] == '\f') continue;
    plain += text[i];
  }
  return plain;
}

}  // namespace morva::testing
