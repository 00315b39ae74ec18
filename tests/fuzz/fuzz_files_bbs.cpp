// FILES.BBS lines as the listing reads them, and the download counter a booked download
// writes into a file's entry line.
//
// Input: the name of the file booked, a NUL, then the list. Every line is classified and
// split, and has its counter raised twice: for the name given and for its own first word.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "door/areas/file_list.h"
#include "formats/files_bbs_line.h"
#include "formats/text.h"
#include "fuzz_support.h"
#include "platform/os/ascii.h"

using namespace morva;

namespace {

constexpr size_t kCounterColumn = 13;  // the counter starts in column 14

std::string NonBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Where the existing counter of an entry line stands: its opening and closing character,
// the first non-blank after the name with digits or nothing up to the matching close.
// False when the line has none.
bool ExistingCounter(std::string_view line, size_t& open, size_t& close) {
  const size_t blank = line.find_first_of(" \t");
  const size_t b = blank == std::string_view::npos ? line.size() : blank + 1;
  open = line.find_first_not_of(' ', b);
  if (open == std::string_view::npos || (line[open] != '[' && line[open] != '<')) return false;
  close = line.find_first_not_of("0123456789", open + 1);
  return close != std::string_view::npos && line[close] == (line[open] == '[' ? ']' : '>');
}

void CheckRaised(std::string_view line, std::string_view name) {
  const std::optional<std::string> raised = RaiseDownloadCounter(line, name);
  const std::string wanted = UpperAscii(RightTrim(name));
  const std::string first(line.substr(0, line.find_first_of(" \t")));
  if (wanted.empty() || UpperAscii(first) != wanted) {
    FUZZ_CHECK(!raised);
    return;
  }
  FUZZ_CHECK(raised.has_value());
  const std::string& out = *raised;
  // The name stays in front, padded so that the counter starts in column 14 at the least.
  FUZZ_CHECK(out.compare(0, first.size(), first) == 0);
  const size_t at = std::max(kCounterColumn, first.size() + (first.size() < line.size() ? 1 : 0));
  FUZZ_CHECK(out.size() > at + 2);
  for (size_t i = first.size(); i < at; ++i) {
    FUZZ_CHECK(out[i] == ' ' || (i == first.size() && out[i] == '\t'));
  }

  // The new counter: an opening character, digits, a closing character.
  FUZZ_CHECK(out[at] == '[' || out[at] == '<');
  size_t end = at + 1;
  while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
  FUZZ_CHECK(end > at + 1 && end < out.size());
  FUZZ_CHECK(out[end] == ']' || out[end] == '>');
  const std::string digits = out.substr(at + 1, end - at - 1);

  // Every byte but blanks and the counter stays, in its order.
  size_t open = 0;
  size_t close = 0;
  std::string kept(line);
  std::string expected = "1";
  if (ExistingCounter(line, open, close)) {
    const std::string_view old = line.substr(open + 1, close - open - 1);
    if (AllDigits(old)) {
      const int64_t value = BasicVal(old);
      expected = NumberText(value < INT64_MAX ? value + 1 : value);
    }
    FUZZ_CHECK(out[at] == line[open] && out[end] == line[close]);
    kept.erase(open, close - open + 1);
  }
  FUZZ_CHECK(digits == expected);
  std::string rest = out;
  rest.erase(at, end - at + 1);
  FUZZ_CHECK(NonBlanks(rest) == NonBlanks(kept));
}

void CheckLine(std::string_view line, std::string_view name) {
  const ListLineKind kind = ClassifyListLine(line);
  FUZZ_CHECK((kind == ListLineKind::kEmpty) == line.empty());
  if (kind == ListLineKind::kComment) FUZZ_CHECK(line[0] == ' ');
  if (kind == ListLineKind::kOwnName) FUZZ_CHECK(line.substr(0, 7) == "FILES.B");

  const ListEntry entry = SplitListEntry(line);
  FUZZ_CHECK(entry.Name.find(' ') == std::string::npos);
  FUZZ_CHECK(line.compare(0, entry.Name.size(), entry.Name) == 0);
  FUZZ_CHECK(entry.Description.size() >= 5);
  FUZZ_CHECK(NameField(entry.Name).size() == std::max<size_t>(12, entry.Name.size()));

  // Description rows: none longer than 50, nothing but blanks lost, one row when it fits.
  const std::vector<std::string> rows = DescriptionRows(entry.Description);
  FUZZ_CHECK(!rows.empty());
  std::string joined;
  for (const std::string& row : rows) {
    FUZZ_CHECK(row.size() <= 50);
    joined += row;
  }
  FUZZ_CHECK(NonBlanks(joined) == NonBlanks(entry.Description));
  if (entry.Description.size() <= 50) FUZZ_CHECK(rows.size() == 1 && rows[0] == entry.Description);

  // Two-character fields read -9 to 99 each, and the windowed year lies in 1980 to 2079.
  const int64_t key = DateKeyFromText(line);
  FUZZ_CHECK(key >= 19800000 - 999 && key <= 20799999);

  CheckRaised(line, name);
  CheckRaised(line, entry.Name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::fuzz::Input input(data, size);
  const std::string name(input.Field());
  for (const std::string& line : morva::fuzz::SplitLines(input.Rest())) CheckLine(line, name);
  FUZZ_CHECK(SizeField(static_cast<uint32_t>(size)).size() >= 7);
  return 0;
}
