// The result log: every line as the door reads it, each file line written again as the
// driver writes it and read back; and the writer's promise that any path makes one line
// that reads back as that path.

#include <cstdint>
#include <string>

#include "formats/dsz_log.h"
#include "fuzz_support.h"
#include "platform/os/ascii.h"

using namespace morva;

namespace {

bool BreaksField(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7F;
}

void CheckEntry(const DszLogEntry& entry) {
  FUZZ_CHECK(!entry.loggedPath.empty());
  FUZZ_CHECK(entry.loggedPath.find(' ') == std::string::npos);
  FUZZ_CHECK(entry.path.size() == entry.loggedPath.size());
  FUZZ_CHECK(entry.path.find('/') == std::string::npos);
  FUZZ_CHECK(entry.direction == DszLetterDirection(entry.letter));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = morva::fuzz::ScratchFile(bytes, "DSZ.LOG");

  size_t parsed = 0;
  for (const std::string& line : morva::fuzz::SplitLines(bytes.substr(0, bytes.find('\x1a')))) {
    const std::optional<DszLogEntry> entry = ParseDszLogLine(line);
    if (!entry) continue;
    ++parsed;
    CheckEntry(*entry);
    // Written again, the line reads back the same whenever its path is one the writer
    // can keep (no control character).
    DszLogRecord record;
    record.letter = entry->letter;
    record.size = entry->size;
    record.path = entry->loggedPath;
    const std::optional<DszLogEntry> again = ParseDszLogLine(FormatDszLogLine(record));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->letter == entry->letter && again->size == entry->size);
    bool clean = true;
    for (char c : entry->loggedPath) clean = clean && !BreaksField(c);
    if (clean) FUZZ_CHECK(again->loggedPath == entry->loggedPath && again->path == entry->path);
  }
  const std::vector<DszLogEntry> all = ReadDszLog(path);
  FUZZ_CHECK(all.size() == parsed);

  // The input as a host path: the line written for it is one line and reads back as the
  // path made safe.
  const std::string hostPath(bytes.substr(0, 300));
  DszLogRecord record;
  record.letter = kDszZmodemSent;
  record.size = size * 4099;
  record.path = DszLogPathFor(hostPath);
  const std::string line = FormatDszLogLine(record);
  FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string::npos);
  const std::optional<DszLogEntry> entry = ParseDszLogLine(line);
  FUZZ_CHECK(entry.has_value());
  std::string safe = record.path.empty() ? "_" : record.path;
  for (char& c : safe) {
    if (BreaksField(c)) c = '_';
  }
  FUZZ_CHECK(entry->loggedPath == safe);
  FUZZ_CHECK(entry->size == record.size);
  FUZZ_CHECK(entry->direction == DszDirection::kSent);
  return 0;
}
