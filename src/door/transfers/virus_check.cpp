/*
 * Turns a typed name or the caller's tag list into a list of paths and has an external scanner
 * look at them one after another. For each path the command is chosen from the settings and run,
 * and its report and exit status are boiled down to one verdict. Whatever is not clean goes to the
 * diagnostics; the caller gets a single result line and a pause per file.
 */
#include "door/transfers/virus_check.h"

#include <optional>
#include <vector>

#include "door/session/console.h"
#include "door/session/external.h"
#include "door/transfers/upload_processing.h"
#include "formats/text.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"
#include "platform/os/diagnostics.h"
#include "platform/os/end_signal.h"

namespace morva {

namespace {

bool IsArchivePath(std::string_view path) {
  // Without this guard the subtraction below would wrap round for a shorter path and substr would
  // throw.
  if (path.size() < 3) return false;
  const std::string last = UpperAscii(path.substr(path.size() - 3));
  for (const char* ext : {"ZIP", "ARC", "ICE", "PAK", "ZOO", "LZH", "ARJ"}) {
    if (last == ext) return true;
  }
  return false;
}

// The one file a typed name names: the first area directory holding it, or empty.
std::string FindTypedFile(const TransferSession& door, const std::string& name) {
  // The name is joined straight onto each area's DlPath, so a separator or drive colon in it could
  // lead out of the areas.
  if (name.find_first_of("\\/:") != std::string::npos || !IsValidDosName(name)) return "";
  for (const AccessibleArea& area : door.areas.Accessible) {
    if (FileExists(area.DlPath + name)) return area.DlPath + name;
  }
  return "";
}

// What the check of `path` found. The scanner's report tells a corrupted archive (which
// counts as virus free here) from a file it could not check; without one, 2 means a
// corrupted archive only for an archive. A run cut short (time limit, hang-up, an end
// signal) checked nothing.
ScanVerdict JudgedVerdict(const std::string& path, int status,
                          const std::optional<ScanReport>& reported) {
  // Tested before the report, so that a report left by a run cut short is not believed.
  if (status < 0 || EndSignal() != 0) return ScanVerdict::kNotChecked;
  if (reported) return ReportVerdict(*reported);
  const ScanVerdict verdict = JudgeScanStatus(status);
  // Status 2 without a report: GAME.ZIP stays corrupted, GAME.EXE becomes not checked.
  if (verdict == ScanVerdict::kCorrupted && !IsArchivePath(path)) return ScanVerdict::kNotChecked;
  return verdict;
}

// The same verdict, and the sysop's word on one that is not clean (the journal only).
ScanVerdict CheckVerdict(TransferSession& door, const std::string& path) {
  const BoundCommand command = VirusCheckCommand(door, path);
  if (RightTrim(command.text).empty()) {
    Diagnose(ScanDiagnostic(path, ScanVerdict::kNotChecked, kStatusNotChecked, nullptr));
    return ScanVerdict::kNotChecked;
  }
  const std::string report = ScanReportPath(door);
  // The report path depends on the door alone, not on the file, so a report left from an earlier
  // check could pass for this one's.
  DeleteFile(report);
  const int status = RunDetachedProgram(door, command, ScanCommandIo(door, report));
  const std::optional<ScanReport> reported = ReadScanReport(report, status);
  DeleteFile(report);
  const ScanVerdict verdict = JudgedVerdict(path, status, reported);
  // A file missing after an unfinished check proves nothing, so only a completed one counts its
  // absence as a virus.
  const bool gone = verdict != ScanVerdict::kNotChecked && !FileExists(path);
  if (verdict != ScanVerdict::kClean || gone) {
    Diagnose(ScanDiagnostic(path, gone ? ScanVerdict::kVirus : verdict, status,
                            reported ? &*reported : nullptr));
  }
  // The absence is not part of the returned verdict: with a clean status and the file gone the
  // journal says virus, and CheckOne looks for the file again to tell the caller the same.
  return verdict;
}

void CheckOne(TransferSession& door, const std::string& file) {
  const ColorValues& c = door.colors;
  const std::string path = UpperAscii(RightTrim(file));
  SendText(door, c.ColorBrightCyan + "Checking " + path + c.ColorBrightRed +
                     "...Please be Patient" + Crlf);
  const ScanVerdict verdict = CheckVerdict(door, path);
  // Must come first: otherwise an unchecked file that still exists would be called virus free.
  if (verdict == ScanVerdict::kNotChecked) {
    SendText(door, path + " could not be checked!" + Crlf);
  } else if (verdict != ScanVerdict::kVirus && FileExists(path)) {
    SendText(door, path + " was found to be virus free!" + Crlf);
  } else {
    SendText(door, "  Virus Detected! in " + path + Crlf);
  }
  Pause(door);
}

}  // namespace

BoundCommand VirusCheckCommand(const TransferSession& door, std::string_view path) {
  const DoorSettings& settings = door.settings;
  // Only the first four characters count, in either case, so "zzap.exe" matches too; a shorter or
  // empty setting simply fails to match.
  if (IsArchivePath(path) && UpperAscii(settings.ConvertCommand.substr(0, 4)) == "ZZAP") {
    return CommandForFile(settings.ConvertCommand, path, " /t+ ");
  }
  return CommandForFile(settings.ScanCommand, path);
}

Place VirusCheck(TransferSession& door) {
  const ColorValues& c = door.colors;
  std::vector<std::string> files;
  for (;;) {
    ClearScreen(door);
    SendText(door, Crlf + c.ColorBrightCyan + "Enter Filename or /T to check Tagged Files >");
    const std::string typed = UpperAscii(InputLine(door, "", 12, c.ColorHighlight));
    if (typed.empty()) return Place::kMainMenu;
    if (typed == "/T") {
      // With nothing tagged the list stays empty, and the command ends at the area menu without
      // running a scanner.
      for (int64_t i = 0; i < door.tags.TagCount; ++i) {
        files.push_back(door.tags.Entries[static_cast<size_t>(i)].Path);
      }
      break;
    }
    const std::string found = FindTypedFile(door, typed);
    if (!found.empty()) {
      files.push_back(found);
      break;
    }
    SendText(door, Crlf + c.ColorBrightCyan + "File not found..." + Crlf);
  }
  for (const std::string& file : files) CheckOne(door, file);
  return Place::kAreaMenu;
}

}  // namespace morva
