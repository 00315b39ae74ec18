#pragma once
// The report mvscan leaves for the program that ran it (the door): what it judged and,
// after a conversion, exactly which file it made, so that nobody has to guess the upload's
// new name from the directory.
//
// The report is a text file at a path the caller names (--report, MORVA_SCAN_REPORT),
// put in place whole (written beside it and renamed) as mvscan ends; a report left from an
// earlier run is removed as mvscan starts, so a missing report means mvscan did not end
// by itself. One "KEY VALUE" line each, ended by LF, in this order:
//
//   status 0|1|2        the exit status
//   verdict clean|virus|corrupted|unchecked
//   file NAME           the checked file's name now, in its own directory (the new name
//                       after a conversion); left out when the file is not there
//   made NAME           only after a conversion: the file mvscan made, in the same
//                       directory; it did not exist before (the original is gone)
//   reason TEXT         what was found or done, for a log (control characters as "?")
//
// Names holding a control character are never converted and not written.

#include <string>

namespace morva {

enum class Verdict { kClean, kVirus, kCorrupted, kUnchecked };

struct ScanReport {
  int status = 2;
  Verdict verdict = Verdict::kUnchecked;
  std::string file;  // empty: not there
  std::string made;  // empty: nothing made
  std::string reason;
};

// The report's text.
std::string ReportText(const ScanReport& report);

// Puts the report at `path` whole; false with `error` set when it could not be written.
bool WriteReport(const std::string& path, const ScanReport& report, std::string& error);

}  // namespace morva
