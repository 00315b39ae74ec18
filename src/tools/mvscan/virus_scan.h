#pragma once
// The virus scan by ClamAV's clamscan.
//
// clamscan exits 0 when nothing was found, 1 when something was, 2 on an error (no
// signature database, a file it cannot read). Files over its size limits and encrypted
// archive members are reported (--alert-exceeds-max, --alert-encrypted) instead of being
// passed over in silence; such a report means "could not check", not "virus".

#include <string>
#include <vector>

#include "tools/mvscan/run_tool.h"

namespace morva {

enum class ScanVerdict { kClean, kVirus, kCannotCheck };

struct ScanResult {
  ScanVerdict verdict = ScanVerdict::kCannotCheck;
  std::string detail;  // what was found, or why the scan could not be made
};

// Scans `targets` (files, or directories scanned recursively) with the clamscan program at
// `clamscan`, with the signature database `database` (clamscan -d) unless it is empty,
// its own temporary files in `tempDir` (unless empty), within `options`.
ScanResult ScanForViruses(const std::string& clamscan, const std::string& database,
                          const std::vector<std::string>& targets, const std::string& tempDir,
                          const RunOptions& options);

// The names clamscan reported as found ("NAME" from each "PATH: NAME FOUND" line).
std::vector<std::string> FoundNames(const std::string& output);

}  // namespace morva
