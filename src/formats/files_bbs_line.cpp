#include "formats/files_bbs_line.h"

#include <cstdint>
#include <limits>

#include "formats/text.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

constexpr size_t kShortDescription = 5;
constexpr size_t kCounterColumn = 13;  // the counter starts in column 14

std::string PadTo(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

bool AllBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string NextCounter(std::string_view counter) {
  if (!AllDigits(counter)) return "1";
  const int64_t value = BasicVal(counter);
  return NumberText(value < std::numeric_limits<int64_t>::max() ? value + 1 : value);
}

// Joins kept text and what followed it with one blank between them.
std::string Joined(std::string_view kept, std::string_view rest) {
  if (rest.empty()) return std::string(kept);
  if (rest.front() == ' ') return std::string(kept) + std::string(rest);
  return std::string(kept) + " " + std::string(rest);
}

}  // namespace

ListLineKind ClassifyListLine(std::string_view line) {
  if (line.empty()) return ListLineKind::kEmpty;
  if (line[0] == ' ') return ListLineKind::kComment;
  if (line.substr(0, 7) == "FILES.B") return ListLineKind::kOwnName;
  return ListLineKind::kEntry;
}

ListEntry SplitListEntry(std::string_view line) {
  ListEntry entry;
  const size_t blank = line.find(' ');
  entry.Name = std::string(line.substr(0, blank));
  if (blank != std::string_view::npos) entry.Description = Trim(line.substr(blank + 1));
  if (entry.Description.size() < kShortDescription) entry.Description += "-No Description-";
  return entry;
}

std::optional<std::string> RaiseDownloadCounter(std::string_view line, std::string_view name) {
  const std::string wanted = UpperAscii(RightTrim(name));
  if (wanted.empty()) return std::nullopt;
  const size_t blank = line.find(' ');
  const size_t nameEnd = blank == std::string_view::npos ? line.size() : blank;
  if (UpperAscii(line.substr(0, nameEnd)) != wanted) return std::nullopt;

  // B, the first blank (1-based), or the line's length: the head is the line up to and
  // including it.
  const size_t b = blank == std::string_view::npos ? line.size() : blank + 1;
  const std::string head = PadTo(std::string(line.substr(0, b)), kCounterColumn);
  const size_t from = blank == std::string_view::npos ? line.size() : blank;

  size_t open = line.find('[', from);
  if (open == std::string_view::npos) open = line.find('<', from);
  size_t close = line.find(']', from);
  if (close == std::string_view::npos) close = line.find('>', from);

  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    const std::string counter = std::string(1, line[open]) +
                                NextCounter(line.substr(open + 1, close - open - 1)) +
                                std::string(1, line[close]);
    const std::string_view rest = line.substr(close + 1);
    const std::string_view between = line.substr(b, open - b);
    if (AllBlanks(between)) return head + counter + std::string(rest);
    return head + counter + " " + Joined(Trim(between), rest);
  }

  const std::string_view tail = line.substr(b);
  if (b <= kCounterColumn && AllBlanks(line.substr(b, kCounterColumn - b))) {
    // The standard layout: what stood from column 14 on follows the counter directly.
    const std::string_view rest =
        line.size() > kCounterColumn ? line.substr(kCounterColumn) : std::string_view();
    return head + "[1]" + std::string(rest);
  }
  return head + "[1]" + LeftTrim(tail);
}

}  // namespace morva
