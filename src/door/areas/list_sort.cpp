#include "door/areas/list_sort.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/os/ascii.h"

namespace morva {

namespace {

bool Continues(const ListTextLine& line) {
  return !line.Text.empty() && line.Text[0] == ' ';
}

bool InHeading(const ListTextLine& line) {
  return line.Text.empty() || Continues(line);
}

}  // namespace

bool SortsBefore(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void SortListEntries(ListText& text) {
  std::vector<ListTextLine>& lines = text.Lines;
  size_t first = 0;
  while (first < lines.size() && InHeading(lines[first])) ++first;

  // Each entry: the index of its first line and the number of its lines.
  struct Entry {
    size_t from;
    size_t count;
  };
  std::vector<Entry> entries;
  for (size_t i = first; i < lines.size(); ++i) {
    if (Continues(lines[i]) && !entries.empty()) {
      ++entries.back().count;
    } else {
      entries.push_back(Entry{i, 1});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [&lines](const Entry& a, const Entry& b) {
    return SortsBefore(lines[a.from].Text, lines[b.from].Text);
  });

  std::vector<ListTextLine> sorted(lines.begin(),
                                   lines.begin() + static_cast<std::ptrdiff_t>(first));
  for (const Entry& e : entries) {
    for (size_t i = e.from; i < e.from + e.count; ++i) sorted.push_back(std::move(lines[i]));
  }
  lines = std::move(sorted);
}

std::string SortedListBytes(std::string_view bytes) {
  ListText text = ParseListText(bytes);
  SortListEntries(text);
  return JoinListText(text);
}

}  // namespace morva
