/*
 * Writes and reads a transfer log with one line per file: a letter, the size, rates and error
 * counts, the path and a closing serial field. FormatDszLogLine and ParseDszLogLine depend on the
 * same layout: the size starts within columns 2 to 8, and the path is the last field but one and
 * holds no blank. AppendDszLog adds a batch of formatted lines; ReadDszLog returns the entries of
 * the lines that parse and passes over the rest.
 */
#include "formats/dsz_log.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {
namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A byte that cannot stand in a path field: the field ends at a blank, a line at CR or LF.
bool BreaksField(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7F;
}

bool IsClean(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (BreaksField(c)) return false;
  }
  return true;
}

// Only the right end is cut, because a blank in the first column is itself a valid letter to the
// parser.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

DszDirection DszLetterDirection(char letter) {
  // Case matters for some letters: 'b', 'z' and 'h' are sent, while 'B', 'Z' and 'H' fall to the
  // default and count as received.
  switch (letter) {
    case 'E':
    case 'e':
    case 'L':
    case 'l':
    case ' ':
      return DszDirection::kFailed;
    case 'b':
    case 'z':
    case 'S':
    case 's':
    case 'h':
      return DszDirection::kSent;
    default:
      return DszDirection::kReceived;
  }
}

std::string FormatDszLogLine(const DszLogRecord& record) {
  std::string path = record.path.empty() ? "_" : record.path;
  // "my file.zip" is logged as "my_file.zip"; a blank left in would make the parser take
  // "file.zip" as the path.
  for (char& c : path) {
    if (BreaksField(c)) c = '_';
  }
  // Four 20-digit numbers and the fixed text still fit in 160 characters. The path is added
  // outside the buffer, so its length does not matter.
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%c%7llu %5llu bps %4llu cps %3llu errors %5u %4u ",
                record.letter, static_cast<unsigned long long>(record.size),
                static_cast<unsigned long long>(record.bps),
                static_cast<unsigned long long>(record.cps),
                static_cast<unsigned long long>(record.errors), 0u, record.blockSize);
  return numbers + path + " 0";
}

std::string DszLogPathFor(std::string_view hostPath) {
  // "/my dir/a.zip" is shortened to "a.zip". With "/dl/my file.zip" the name has a blank as well,
  // so the full path is returned and FormatDszLogLine replaces the blank.
  if (IsClean(hostPath)) return std::string(hostPath);
  const size_t slash = hostPath.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
  return std::string(IsClean(name) ? name : hostPath);
}

void AppendDszLog(std::string_view dosPath, const std::vector<DszLogRecord>& records) {
  // Leaves before the opening, since opening for append would create the file.
  if (records.empty()) return;
  std::string text;
  for (const DszLogRecord& record : records) text += FormatDszLogLine(record) + "\r\n";
  DosFile log = DosFile::Open(dosPath, OpenMode::kAppend);
  log.Write(text);
  log.Close();
}

std::optional<DszLogEntry> ParseDszLogLine(std::string_view line) {
  line = TrimRight(line);
  if (line.empty()) return std::nullopt;
  const char letter = line[0];
  if (!IsAsciiLetter(letter) && letter != ' ') return std::nullopt;

  // The size: the number whose first digit stands in columns 2 to 8. A driver that needs
  // more room for it lets it run on past column 8; it is taken whole.
  size_t start = 1;
  while (start < line.size() && start < 8 && line[start] == ' ') ++start;
  // `start` is a 0-based index, so 7 is column 8; seven blanks in a row bring it to 8 and the line
  // is refused.
  if (start > 7 || start >= line.size() || !IsDigit(line[start])) return std::nullopt;
  size_t end = start;
  uint64_t size = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  while (end < line.size() && IsDigit(line[end])) {
    // Held at 4294967296 so that a long run of digits cannot wrap round; the entry's size is then
    // cut to 4294967295. A logged 5000000000 ends up as that value.
    size = std::min<uint64_t>(size * 10 + static_cast<uint64_t>(line[end] - '0'), kMax + 1);
    ++end;
  }
  if (end < line.size() && line[end] != ' ') return std::nullopt;

  // Cut the serial field off, then the path is what follows the last blank.
  const size_t serial = line.rfind(' ');
  // In "Z 1234 a.zip 0" the last blank cuts off "0" and the next one isolates "a.zip". Both blanks
  // must lie past the size, so "Z 1234 0", which has no path, is refused. Fields between size and
  // path are not checked.
  if (serial == std::string_view::npos || serial < end) return std::nullopt;
  const std::string_view rest = TrimRight(line.substr(0, serial));
  const size_t blank = rest.rfind(' ');
  if (blank == std::string_view::npos || blank < end) return std::nullopt;
  const std::string_view path = rest.substr(blank + 1);

  DszLogEntry entry;
  entry.letter = letter;
  entry.direction = DszLetterDirection(letter);
  entry.size = static_cast<uint32_t>(std::min(size, kMax));
  entry.loggedPath = std::string(path);
  entry.path.reserve(path.size());
  // "/dl/a.zip" becomes "\DL\A.ZIP" in `path`, while loggedPath keeps the spelling of the log.
  for (char c : path) {
    if (c == '/') c = '\\';
    c = UpperAscii(c);
    entry.path += c;
  }
  return entry;
}

std::vector<DszLogEntry> ReadDszLog(std::string_view dosPath) {
  std::vector<DszLogEntry> entries;
  if (!FileExists(dosPath)) return entries;
  DosFile log = DosFile::Open(dosPath, OpenMode::kInput);
  std::string line;
  while (log.ReadLine(line)) {
    if (auto entry = ParseDszLogLine(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace morva
