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
    // Unsigned, so that characters from 128 up sort after the ASCII ones.
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

namespace {

// True for a line that ends the text search of a list: it stays where it stands.
bool EndsSearch(const ListTextLine& line) {
  const std::string upper = UpperAscii(line.Text.substr(0, 9));
  return upper == "FILES.BBS" || upper == "FILES.BAK";
}

// Sorts the entries of lines [from, to): the lines before the first entry stay on top.
void SortPart(std::vector<ListTextLine>& lines, size_t from, size_t to,
              std::vector<ListTextLine>& sorted) {
  size_t first = from;
  while (first < to && InHeading(lines[first])) ++first;

  // Each entry: the index of its first line and the number of its lines.
  struct Entry {
    size_t from;
    size_t count;
  };
  std::vector<Entry> entries;
  for (size_t i = first; i < to; ++i) {
    if (Continues(lines[i]) && !entries.empty()) {
      ++entries.back().count;
    } else {
      entries.push_back(Entry{i, 1});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [&lines](const Entry& a, const Entry& b) {
    return SortsBefore(lines[a.from].Text, lines[b.from].Text);
  });

  for (size_t i = from; i < first; ++i) sorted.push_back(std::move(lines[i]));
  for (const Entry& e : entries) {
    for (size_t i = e.from; i < e.from + e.count; ++i) sorted.push_back(std::move(lines[i]));
  }
}

}  // namespace

void SortListEntries(ListText& text) {
  std::vector<ListTextLine>& lines = text.Lines;
  std::vector<ListTextLine> sorted;
  sorted.reserve(lines.size());
  size_t from = 0;
  for (size_t i = 0; i <= lines.size(); ++i) {
    if (i < lines.size() && !EndsSearch(lines[i])) continue;
    SortPart(lines, from, i, sorted);
    if (i < lines.size()) sorted.push_back(std::move(lines[i]));
    from = i + 1;
  }
  lines = std::move(sorted);
}

std::string SortedListBytes(std::string_view bytes) {
  ListText text = ParseListText(bytes);
  SortListEntries(text);
  return JoinListText(text);
}

}  // namespace morva
