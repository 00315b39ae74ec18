#pragma once
// The DSZ result log: the text file named by DSZLOG, to which a protocol driver appends one
// line per file it sent, received or failed on. The door reads it after a transfer.
//
//   z  46532 19200 bps 1745 cps   0 errors     0 1024 /srv/bbs/files/foo.zip 0
//   |      |
//   |      +-- columns 2 to 8: the size in bytes, right-aligned
//   +--------- column 1: the status letter
//   then the speed in bps, the rate in cps, the error count, the flow stops and the block
//   size; then the file's path; then a blank and a serial field.
//
// Status letters: "E", "e", "L", "l" and a blank are failures; "b", "z", "S", "s" and "h"
// are files sent to the caller; any other letter is a file received from the caller.
//
// The door takes the size from the field that starts in columns 2 to 8 and the path from
// what follows the last blank once the serial field is cut off, so a path cannot hold a
// blank.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva {

enum class DszDirection { kFailed, kSent, kReceived };

// What a status letter means to the door (see above).
DszDirection DszLetterDirection(char letter);

// The letters this system's own driver writes.
inline constexpr char kDszZmodemSent = 'z';
inline constexpr char kDszYmodemSent = 'b';
inline constexpr char kDszXmodemSent = 'S';
inline constexpr char kDszZmodemReceived = 'Z';
inline constexpr char kDszYmodemReceived = 'B';
inline constexpr char kDszXmodemReceived = 'R';
inline constexpr char kDszError = 'E';
inline constexpr char kDszCarrierLost = 'L';

// One line as a driver writes it.
struct DszLogRecord {
  char letter = kDszError;
  uint64_t size = 0;  // bytes
  uint64_t bps = 0;   // the line speed
  uint64_t cps = 0;   // bytes per second achieved
  uint64_t errors = 0;
  uint32_t blockSize = 1024;
  std::string path;
};

// The line for `record`, without a line end. The size fills columns 2 to 8; a size of
// eight digits or more starts in column 2 and pushes the rest of the line to the right
// (the reader below takes it whole). Blanks and control characters in the path would
// break the line apart (a CR or LF would even start a line of its own), so each becomes
// "_"; an empty path is written as "_". The serial field is "0".
std::string FormatDszLogLine(const DszLogRecord& record);

// The path to write for a host file: the path itself, or, when it holds a blank or a
// control character, its file name alone when that is clean (the door then finds the file
// in its area directories, as it does for any bare name in the log). FormatDszLogLine
// makes whatever is left safe.
std::string DszLogPathFor(std::string_view hostPath);

// Appends the lines (each ended by CR LF) to the log at `dosPath` in one write, creating
// the log when missing. Throws DosError.
void AppendDszLog(std::string_view dosPath, const std::vector<DszLogRecord>& records);

// One line as the door reads it.
struct DszLogEntry {
  char letter = ' ';
  DszDirection direction = DszDirection::kFailed;
  uint32_t size = 0;       // bytes; a larger figure reads as 4294967295
  std::string path;        // upper-cased, "/" turned into "\" (the door's form)
  std::string loggedPath;  // the path as the log wrote it
};

// Reads one line. Trailing blanks are removed first. An empty line and a line that is not
// a file line give nothing: a status that is not a letter or a blank, no number starting
// in columns 2 to 8, or no path between the size and the serial field. Lines with a
// failure letter are returned too (direction kFailed); the door skips them.
std::optional<DszLogEntry> ParseDszLogLine(std::string_view line);

// Every file line of the log at `dosPath`, in order; nothing when the log does not exist.
// Throws DosError when it exists but cannot be read.
std::vector<DszLogEntry> ReadDszLog(std::string_view dosPath);

}  // namespace morva
