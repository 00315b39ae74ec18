/*
 * Builds the fixed-width pieces of a file listing, measures and cuts text by the rows it fills on
 * screen, and packs dates into integers that compare in calendar order. No function keeps state
 * between calls. Measuring and cutting share one scan, so they agree on where a line wraps, and
 * dates from text and from the directory go through the same year window.
 */
#include "door/areas/file_list.h"

#include <algorithm>
#include <cstdint>

#include "formats/text.h"

namespace morva {

namespace {

constexpr size_t kNameWidth = 12;
constexpr size_t kSizeWidth = 7;
constexpr size_t kDescriptionWidth = 50;

// substr throws when the start lies past the end, so a date text that is too short gives an empty
// part instead.
std::string_view Part(std::string_view text, size_t from, size_t count) {
  if (from >= text.size()) return {};
  return text.substr(from, count);
}

}  // namespace

std::string ShownListText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, bytes 128-255 are negative and would be dropped as below 32.
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte < 32 && ch != '\r' && ch != '\n') || byte == 127) continue;
    shown += ch;
  }
  return shown;
}

std::string NameField(std::string_view name) {
  std::string field(name.substr(0, kLongestNameField));
  if (field.size() < kNameWidth) field.resize(kNameWidth, ' ');
  return field;
}

std::string SizeField(uint32_t size) {
  std::string digits = NumberText(size);
  if (digits.size() < kSizeWidth) digits.insert(0, kSizeWidth - digits.size(), ' ');
  return digits;
}

std::vector<std::string> DescriptionRows(std::string_view description) {
  std::vector<std::string> rows;
  std::string rest(description);
  while (rest.size() > kDescriptionWidth) {
    // The search starts at index 49, so a blank there gives a cut of 50, the full width.
    const size_t blank = rest.rfind(' ', kDescriptionWidth - 1);
    // The cut lies after the blank; a first 50 characters without one are cut at 50.
    const size_t cut = blank == std::string::npos ? kDescriptionWidth : blank + 1;
    rows.push_back(rest.substr(0, cut));
    rest = LeftTrim(std::string_view(rest).substr(cut));
  }
  // Trimming may leave nothing, which adds no row; an empty description still gives one empty row.
  if (!rest.empty() || rows.empty()) rows.push_back(rest);
  return rows;
}

namespace {

// The length of the longest prefix of `text` that fills at most `limit` rows, and the rows
// the whole text fills (ScreenRows).
struct RowCount {
  size_t fitting = 0;
  int64_t rows = 1;
};

RowCount CountRows(std::string_view text, int64_t limit) {
  constexpr int64_t kColumns = 80;
  RowCount count;
  int64_t column = 0;
  bool fits = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && (text[i] < '@' || text[i] > '~')) ++i;
      // An unfinished sequence leaves i at the text's end, hence the min.
      if (fits) count.fitting = std::min(i + 1, text.size());
      continue;
    }
    if (ch == '\r') {
      column = 0;
    } else if (++column == kColumns) {
      // With a limit of 1, the 80th plain character makes rows 2, so fitting stays at 79.
      count.rows += 1;
      column = 0;
    }
    // Once false, this stays false, while rows goes on counting the whole text.
    fits = fits && count.rows <= limit;
    if (fits) count.fitting = i + 1;
  }
  return count;
}

}  // namespace

int64_t ScreenRows(std::string_view text) {
  return CountRows(text, INT64_MAX).rows;
}

std::string CutToRows(std::string_view text, int64_t rows) {
  return std::string(text.substr(0, CountRows(text, rows).fitting));
}

int64_t DateKey(int64_t yy, int64_t mm, int64_t dd) {
  const int64_t year = yy >= 80 ? 1900 + yy : 2000 + yy;
  return year * 10000 + mm * 100 + dd;
}

int64_t DateKeyFromText(std::string_view mmddyy) {
  return DateKey(BasicVal(Part(mmddyy, 6, 2)), BasicVal(Part(mmddyy, 0, 2)),
                 BasicVal(Part(mmddyy, 3, 2)));
}

int64_t DateKeyOf(const DosDateTime& when) {
  return DateKey(when.year % 100, when.month, when.day);
}

}  // namespace morva
