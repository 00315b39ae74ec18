#pragma once
// One check of one file, start to end: housekeeping, the archive's listing against the
// limits, its test, the unpacking (watched), the virus scan and the conversion.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mvscan/archive_kind.h"
#include "tools/mvscan/scan_report.h"

namespace morva {

// The limits of one check; the defaults fit a large honest upload on a slow machine.
struct CheckLimits {
  int64_t seconds = 300;             // the whole check, every program it runs included
  int64_t bytes = int64_t{1} << 30;  // what an archive may unpack to
  int64_t entries = 20000;           // files and directories an archive may hold
  std::string scratchParent;         // where scratch trees are made (ScratchParent)
};

struct CheckRequest {
  std::string file;
  ArchiveKind convertTo = ArchiveKind::kNone;
  std::string database;
  bool useClamd = false;    // scan through clamd (clamscan when none answers)
  std::string clamdSocket;  // its socket; empty: none configured
  bool archiveTestOnly = false;
  CheckLimits limits;
};

// Checks the file; what it says goes to stderr as it happens ("mvscan: ..."). Returns the
// report, its status the exit status: 0 clean, 1 virus, 2 corrupted or could not check.
ScanReport CheckFile(const CheckRequest& request);

// The description an archive holds (description.h): unpacked within the same limits as a
// check, into a scratch tree of its own, nothing of it ever run. `status` 0: found, the
// cleaned lines in `lines`; 1: there is none (not an archive, no such file in it, or one
// without text); 2: it could not be read (a missing or unreadable file, no unpacker, an
// unpacker that failed, a limit reached, an end signal). `reason` says why for 1 and 2.
struct ArchiveDescription {
  int status = 2;
  std::vector<std::string> lines;
  std::string reason;
};
ArchiveDescription ReadArchiveDescription(const CheckRequest& request);

}  // namespace morva
