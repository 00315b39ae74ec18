#pragma once
// Occurrences of a text in the bytes a test looked at.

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

}  // namespace morva::testing
