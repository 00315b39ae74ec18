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

// The counter after `counter`, digits or nothing (nothing counts as none yet).
std::string NextCounter(std::string_view counter) {
  if (counter.empty()) return "1";
  const int64_t value = BasicVal(counter);
  return NumberText(value < std::numeric_limits<int64_t>::max() ? value + 1 : value);
}

}  // namespace

ListLineKind ClassifyListLine(std::string_view line) {
  if (line.empty()) return ListLineKind::kEmpty;
  // Reading line[0] relies on the empty test above.
  if (line[0] == ' ') return ListLineKind::kComment;
  if (line.substr(0, 7) == "FILES.B") return ListLineKind::kOwnName;
  return ListLineKind::kEntry;
}

std::string_view ListEntryName(std::string_view line) {
  if (line.empty() || line[0] == ' ') return {};
  return line.substr(0, line.find_first_of(" \t"));
}

bool IsEntryOf(std::string_view line, std::string_view name) {
  const std::string_view first = ListEntryName(line);
  return !first.empty() && UpperAscii(first) == UpperAscii(name);
}

ListEntry SplitListEntry(std::string_view line) {
  ListEntry entry;
  const size_t blank = line.find_first_of(" \t");
  entry.Name = std::string(line.substr(0, blank));
  if (blank != std::string_view::npos) {
    const size_t text = line.find_first_not_of(" \t", blank);
    if (text != std::string_view::npos) entry.Description = RightTrim(line.substr(text));
  }
  if (entry.Description.size() < kShortDescription) entry.Description += "-No Description-";
  return entry;
}

std::optional<std::string> RaiseDownloadCounter(std::string_view line, std::string_view name) {
  const std::string wanted = UpperAscii(RightTrim(name));
  if (wanted.empty()) return std::nullopt;
  const size_t blank = line.find_first_of(" \t");
  const size_t nameEnd = blank == std::string_view::npos ? line.size() : blank;
  if (UpperAscii(line.substr(0, nameEnd)) != wanted) return std::nullopt;

  // B, the first blank or TAB (1-based), or the line's length: the head is the line up to
  // and including it.
  const size_t b = blank == std::string_view::npos ? line.size() : blank + 1;
  const std::string head = PadTo(std::string(line.substr(0, b)), kCounterColumn);

  // A counter opens the description: the first non-blank after the name is "[" or "<",
  // and digits (or nothing) run from it to the matching "]" or ">". Any other bracketed
  // text there ("[Russian]", "<ASP>") is description.
  const size_t open = line.find_first_not_of(' ', b);
  if (open != std::string_view::npos && (line[open] == '[' || line[open] == '<')) {
    const char closing = line[open] == '[' ? ']' : '>';
    size_t close = open + 1;
    while (close < line.size() && line[close] >= '0' && line[close] <= '9') ++close;
    if (close < line.size() && line[close] == closing) {
      const std::string counter = std::string(1, line[open]) +
                                  NextCounter(line.substr(open + 1, close - open - 1)) +
                                  std::string(1, closing);
      return head + counter + std::string(line.substr(close + 1));
    }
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
