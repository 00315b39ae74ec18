#include "door/transfers/upload_processing.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <utility>

#include "door/session/caller_record.h"
#include "door/session/console.h"
#include "door/session/external.h"
#include "door/session/guard.h"
#include "door/session/leave.h"
#include "door/session/scope_exit.h"
#include "door/session/shared_file.h"
#include "door/transfers/accounting.h"
#include "door/transfers/upload_request.h"
#include "formats/bbs_files.h"
#include "formats/list_text.h"
#include "formats/text.h"
#include "platform/dos/batch_runner.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/link/link.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "platform/os/diagnostics.h"
#include "platform/os/end_signal.h"
#include "platform/os/process.h"

namespace morva {

namespace {

constexpr size_t kDescriptionLimit = 500;
constexpr int kDescriptionLineLength = 79;
constexpr int64_t kNotReceivedWaitMs = 5000;
constexpr int64_t kCorruptedWaitMs = 15000;
constexpr int64_t kDefaultScanLimitMs = 330 * 1000;
// The status of a scan with no command configured: nothing ran, nothing was checked.
constexpr int kStatusNotRun = kStatusNotChecked;
constexpr size_t kReportLimit = 64 * 1024;
constexpr size_t kReasonLimit = 400;
// An archive's description: what the door reads of the describer's output, and the most
// the describer may write to a file (in 512-byte blocks, as ulimit -f counts them).
constexpr size_t kDescriptionReadLimit = 4096;
constexpr int kDescriptionFileBlocks = 2048;

// The door's fixed waits: what was sent is on its way first.
void Wait(TransferSession& door, int64_t milliseconds) {
  FlushOutput(door);
  if (CallerGone(door)) return;  // nobody to read it
  door.clock.Sleep(milliseconds);
}

// Pause, unless nobody is there to press a key.
void PauseForCaller(TransferSession& door) {
  if (CallerGone(door)) return;
  Pause(door);
}

// The names of `base` + ".*" in `directory`, upper-cased as a directory search gives them.
std::vector<std::string> NamesOfBase(const std::string& directory, const std::string& base) {
  std::vector<std::string> names;
  DirectorySearch search;
  if (!search.FindFirst(directory + base + ".*")) return names;
  do {
    names.push_back(search.Current().name);
  } while (search.FindNext());
  return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A name a scanner reported: a plain DOS name in the upload's directory, nothing more.
bool PlainDosName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos &&
         IsValidDosName(UpperAscii(name));
}

std::string BaseName(std::string_view name) {
  return std::string(name.substr(0, name.find('.')));
}

// The drive ("D:") and the directory without drive and final "\" that a batch file changes
// into for `directory`, as the door's own mapping sees it.
std::pair<std::string, std::string> BatchDirectory(TransferSession& door,
                                                   std::string_view directory) {
  std::string drive;
  std::string path;
  try {
    ChangeDirectory(directory);
    drive = CurrentDosDrive();
    path = CurrentDosDirectory();
  } catch (const DosError&) {
    // Not there: the text as configured.
    const std::string text(directory);
    const bool hasDrive = text.size() >= 2 && text[1] == ':';
    drive = hasDrive ? text.substr(0, 2) : door.session.StartDrive;
    path = hasDrive ? text.substr(2) : text;
  }
  ReturnToStartDirectory(door);
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  return {drive, path};
}

std::string SystemLogTime(const TransferSession& door) {
  const DosDateTime now = door.clock.Now();
  if (door.settings.Type == BbsType::kQuickBbs) return door.session.LogDate + " " + TimeHhMm(now);
  return "> " + TimeHhMmSs(now);
}

std::string MoveToCheckDirectory(TransferSession& door, const std::string& path) {
  const std::string keep = CorruptUploadDirectory(door);
  try {
    if (!DirectoryExists(keep)) MakeDirectory(keep);
    const std::string name = DosNamePart(path);
    for (int n = 0; n < 1000; ++n) {
      const std::string target = keep + name + (n == 0 ? "" : "." + NumberText(n));
      if (FileExists(target)) continue;
      try {
        RenameFile(path, target);
        return target;
      } catch (const DosError& e) {
        if (e.number() != kFileAlreadyExists) throw;
      }
    }
  } catch (const DosError&) {
  }
  DeleteFile(path);
  return "";
}

// The batch's journal in the door's directory.
std::string UploadJournalPath(const TransferSession& door) {
  return door.session.StartDrive + WithTrailingBackslash(door.session.StartDir) +
         NodeWorkFileName(door, "up", "job");
}

// Writes a journal whole or not at all: beside it, then renamed over it.
void WriteUploadJournalText(const std::string& dosPath, const std::string& text) {
  const std::string host = HostPath(dosPath);
  const std::string temporary = host + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw DosError(kDiskFull, "writing the upload journal");
  }
  if (std::rename(temporary.c_str(), host.c_str()) != 0)
    throw DosError(kPathFileAccessError, "replacing the upload journal");
}

// The upper-case names of the files in `directory` now (read afresh), sorted.
std::vector<std::string> FileNamesIn(const std::string& directory) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(HostPath(directory), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = UpperAscii(it->path().filename().string());
    // A name the door's paths would read as another file's ("..\X", "C:X") is never taken.
    if (name.find_first_of("\\:") != std::string::npos) continue;
    if (it->is_regular_file(error)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The door's own work files: a stem and the node, "-", the process id, an extension.
const std::regex& WorkFilePattern() {
  static const std::regex workFile(
      R"(^(s|dl|scan|up|diz)[0-9]+-([0-9]+)\.(bat|rep|job|job\.new|txt)$)", std::regex::icase);
  return workFile;
}

bool ProcessRuns(long long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A journal's lines that matter here.
struct JournalLines {
  std::vector<std::string> Files;  // not yet checked
  std::string Scanning;
  std::vector<std::string> Had;  // the scanned file's base names before its scan
  std::vector<std::string> Done;
  std::string Watched;            // the upload directory watched since before the driver
  std::vector<std::string> Snap;  // what it held then
  std::string Staging;            // the directory its driver received into
};

JournalLines ReadJournalLines(const std::filesystem::path& path) {
  JournalLines j;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("file ", 0) == 0) j.Files.push_back(line.substr(5));
    if (line.rfind("scan ", 0) == 0) j.Scanning = line.substr(5);
    if (line.rfind("had ", 0) == 0) j.Had.push_back(line.substr(4));
    if (line.rfind("done ", 0) == 0) j.Done.push_back(line.substr(5));
    if (line.rfind("watch ", 0) == 0) j.Watched = line.substr(6);
    if (line.rfind("snap ", 0) == 0) j.Snap.push_back(line.substr(5));
    if (line.rfind("stage ", 0) == 0) j.Staging = line.substr(6);
  }
  return j;
}

// The names in `directory` now that were not among `had` and that nothing else accounts
// for (see NewInWatchedDirectory); `deadPid`: the process whose journal is being
// recovered (its own claims do not count), 0 for this one.
std::vector<std::string> NewFilesOf(TransferSession& door, const std::string& directory,
                                    const std::vector<std::string>& had, long long deadPid) {
  std::vector<std::string> claimed;
  std::vector<std::vector<std::string>> othersHad;  // running doors watching it too
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path start =
      HostPath(door.session.StartDrive + WithTrailingBackslash(door.session.StartDir));
  for (fs::directory_iterator it(start, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, WorkFilePattern()) || LowerAscii(match[3].str()) != "job") {
      continue;
    }
    const long long pid = std::stoll(match[2].str().substr(0, 12));
    if (pid == deadPid || pid == static_cast<long long>(getpid()) || !ProcessRuns(pid)) continue;
    const JournalLines other = ReadJournalLines(it->path());
    for (const std::vector<std::string>* paths : {&other.Files, &other.Done}) {
      for (const std::string& p : *paths) {
        if (SameHostDirectory(DosDirectoryPart(p), directory)) {
          claimed.push_back(UpperAscii(DosNamePart(p)));
        }
      }
    }
    if (!other.Scanning.empty()) claimed.push_back(UpperAscii(DosNamePart(other.Scanning)));
    if (!other.Watched.empty() && SameHostDirectory(other.Watched, directory)) {
      othersHad.push_back(other.Snap);
    }
  }
  // Listed already: another node's upload, checked and listed meanwhile.
  const std::string list = UploadListPath(door, directory);
  try {
    if (FileExists(list)) {
      DosFile file = DosFile::Open(list, OpenMode::kInput);
      for (const ListTextLine& line : ParseListText(file.ReadAll()).Lines) {
        claimed.push_back(UpperAscii(line.Text.substr(0, line.Text.find(' '))));
      }
    }
  } catch (const DosError&) {
  }
  std::vector<std::string> found;
  for (const std::string& name : FileNamesIn(directory)) {
    if (name.starts_with(".") || Holds(had, name) || Holds(claimed, name) ||
        IsReservedUploadName(door, name)) {
      continue;
    }
    // Another door's transfer into the directory may be bringing it.
    if (std::any_of(othersHad.begin(), othersHad.end(),
                    [&name](const std::vector<std::string>& h) { return !Holds(h, name); })) {
      continue;
    }
    found.push_back(name);
  }
  return found;
}

// The sysop's word on a check that found something or could not check: the scanner's reason
// (from its report) or its exit status, to the journal only (the reason may name host paths).
void DiagnoseScan(const std::string& path, ScanVerdict verdict, int status,
                  const ScanReport* report) {
  if (verdict == ScanVerdict::kClean) return;
  Diagnose(ScanDiagnostic(path, verdict, status, report));
}

// The scan of step 3: runs s.bat and judges it. Returns the path the file has afterwards,
// or nothing when it is not to be listed.
std::optional<std::string> Scan(TransferSession& door, const std::string& uploaded,
                                UploadJournal* journal) {
  const ColorValues& c = door.colors;
  std::string path = uploaded;
  SendText(door, c.ColorBrightCyan + Crlf + "Scanning Uploads for Virus and Converting Archives," +
                     Crlf + c.ColorBrightRed + "Infected or Corrupted Files will be Deleted!" +
                     Crlf + Crlf);
  SendText(door, c.ColorBrightCyan + "Checking " + path + c.ColorBrightRed +
                     "...Please be Patient" + Crlf);

  const std::string& command =
      HasArchiveExtension(path) ? door.settings.ConvertCommand : door.settings.ScanCommand;
  const auto [drive, directory] = BatchDirectory(door, CurrentUploadDirectory(door));
  // The file's path travels beside the batch file: its line refers to it.
  const BoundCommand check = CommandForFile(command, path);
  const std::string batch = NodeWorkFileName(door, "s", "bat");
  const std::string dir = DosDirectoryPart(path);
  const std::string uploadName = UpperAscii(DosNamePart(path));
  // What the directory held of the upload's base name before: never the upload after. The
  // directory is read afresh before and after the run: the driver and the scanner changed
  // it a moment ago.
  ForgetDirectoryIndexes();
  std::vector<std::string> before = NamesOfBase(dir, BaseName(uploadName));
  before.erase(std::remove(before.begin(), before.end(), uploadName), before.end());
  if (journal != nullptr) journal->Scanning(path, before);
  const std::string report = ScanReportPath(door);
  {
    DosFile file = DosFile::Open(batch, OpenMode::kOutput);
    file.WriteLine("Echo off");
    file.WriteLine(drive);
    file.WriteLine("cd " + directory);
    file.WriteLine(check.text);
    file.WriteLine(door.session.StartDrive);
    file.WriteLine("cd " + door.session.StartDir);
    file.Close();
  }
  FlushOutput(door);
  int status;
  std::optional<ScanReport> reported;
  {
    // The door's directory and no batch file or report left behind, whatever the scanner
    // did.
    const ScopeExit cleanUp([&] {
      ReturnToStartDirectory(door);
      DeleteFile(batch);
      DeleteFile(report);
    });
    DeleteFile(report);
    // Line 4 is the sysop's command: it runs as written.
    status =
        RightTrim(command).empty()
            ? kStatusNotRun
            : RunBatchFile(door.interpreter, batch, ScanCommandIo(door, report), check.values, {4});
    reported = ReadScanReport(report, status);
  }
  ForgetDirectoryIndexes();

  ScanVerdict verdict = reported ? ReportVerdict(*reported) : JudgeScanStatus(status);
  if (status < 0 || EndSignal() != 0) verdict = ScanVerdict::kNotChecked;
  if (reported) {
    const std::string& named = !reported->Made.empty() ? reported->Made : reported->File;
    if (!named.empty()) {
      const std::string name = UpperAscii(named);
      if (!PlainDosName(named) || Holds(before, name)) {
        verdict = ScanVerdict::kNotChecked;
      } else {
        path = dir + name;
      }
    }
  } else if (!FileExists(path)) {
    // A converter may have given the file another extension: the one new file of its base.
    std::vector<std::string> made;
    for (const std::string& name : NamesOfBase(dir, BaseName(uploadName))) {
      if (!Holds(before, name)) made.push_back(name);
    }
    if (made.size() == 1) {
      path = dir + made.front();
    } else if (made.size() > 1) {
      verdict = ScanVerdict::kNotChecked;
    }
  }

  if (verdict != ScanVerdict::kNotChecked && !FileExists(path)) verdict = ScanVerdict::kVirus;
  DiagnoseScan(uploaded, verdict, status, reported ? &*reported : nullptr);
  const ScopeExit checked([&] {
    if (journal != nullptr) journal->Checked(uploaded);
  });
  switch (verdict) {
    case ScanVerdict::kVirus:
      DeleteFile(path);
      LogRefusedUpload(door, "Virus Detected!", path, false);
      SendText(door, "Virus Detected in " + c.ColorWhite + path + c.ColorBrightRed + Crlf);
      PauseForCaller(door);
      return std::nullopt;
    case ScanVerdict::kCorrupted:
    case ScanVerdict::kNotChecked: {
      const bool corrupted = verdict == ScanVerdict::kCorrupted;
      std::string kept;
      if (FileExists(path)) kept = MoveToCheckDirectory(door, path);
      // Whatever the run made of the upload is the sysop's to check as well.
      for (const std::string& name : NamesOfBase(dir, BaseName(uploadName))) {
        if (!Holds(before, name)) MoveToCheckDirectory(door, dir + name);
      }
      LogRefusedUpload(door, corrupted ? "Corrupted Archive!" : "Upload not Checked!",
                       kept.empty() ? path : kept, true);
      SendText(door, c.ColorBrightCyan + (corrupted ? "  Corrupted Archive " : "  Not Checked ") +
                         c.ColorWhite + path + c.ColorBrightRed + " Check Upload!" + Crlf);
      Wait(door, kCorruptedWaitMs);
      return std::nullopt;
    }
    case ScanVerdict::kClean:
      break;
  }
  SendText(door, c.ColorBrightCyan + "No Virus Detected in this File!" + Crlf);
  if (journal != nullptr) journal->Checked(path);
  return path;
}

// Step 7: a file of the same base name in another area. Returns whether it is a duplicate
// (noted and reported).
bool NotedAsDuplicate(TransferSession& door, const std::string& name,
                      const std::string& uploadDir) {
  const std::string base = BaseName(name);
  for (const AllArea& area : door.areas.All) {
    if (area.GlobalSearch == "N") continue;
    if (SameHostDirectory(area.DlPath, uploadDir)) continue;
    const std::string pattern = area.DlPath + base + ".*";
    DirectorySearch search;
    if (!search.FindFirst(pattern)) continue;
    const ColorValues& c = door.colors;
    SendText(door, c.ColorBrightRed + Crlf + name +
                       " already Exists! Upload will not be credited!" + Crlf);
    WriteSystemLogLine(
        door, "********** Duplicate Batch Upload! " + name + "as " + pattern + "**********");
    std::string line = name;
    line.resize(std::max<size_t>(line.size(), 13), ' ');
    AppendListLineLocked(door, UploadListPath(door, uploadDir), line + "Duplicate Batch Upload!");
    PauseForCaller(door);
    return true;
  }
  return false;
}

// The announced name that gives a received file its description: the same name, else the
// same base name (an archive the converter gave another extension).
const UploadName* AnnouncedAs(const TransferSession& door, const std::string& name) {
  for (const UploadName& announced : door.transfer.UploadNames) {
    if (announced.Name == name) return &announced;
  }
  for (const UploadName& announced : door.transfer.UploadNames) {
    if (BaseName(announced.Name) == BaseName(name)) return &announced;
  }
  return nullptr;
}

std::string UploadLogLine(const TransferSession& door, const std::string& marker,
                          const std::string& path, const std::string& sizeText, bool own) {
  const DosDateTime now = door.clock.Now();
  const std::string& logDate = door.session.LogDate;
  if (door.settings.Type == BbsType::kQuickBbs) {
    return logDate + " " + TimeHhMm(now) + "  Upload " + marker + " " + path + ", " + sizeText +
           " bytes" + (own ? " " + door.session.CallerName : "");
  }
  if (own) {
    return "> " + logDate.substr(0, 6) + " " + TimeHhMmSs(now) + " " + " " + path + ", " +
           sizeText + " bytes - " + door.session.CallerName;
  }
  return "> " + logDate.substr(0, 6) + " " + TimeHhMmSs(now) + "  RA0" +
         NumberText(door.settings.NodeNumber) + " Upload " + " " + path + ", " + sizeText +
         " bytes";
}

void ProcessReceived(TransferSession& door, const TransferredFile& file, UploadJournal* journal) {
  const ColorValues& c = door.colors;
  if (door.transfer.SentCount < 1) {
    SendText(door, c.ColorBrightRed + Crlf + "File Not Recieved...");
    Wait(door, kNotReceivedWaitMs);
    return;
  }
  if (file.Path.empty()) return;
  std::string path = RightTrim(file.Path);
  if (IsReservedUploadName(door, UpperAscii(DosNamePart(path)))) {
    // A file list or another of the door's or the BBS's own files: never checked, listed
    // or credited, and out of the directory, where it would be taken for that file.
    const std::string kept = FileExists(path) ? KeepForSysop(door, path) : "";
    if (journal != nullptr) journal->Checked(path);
    LogRefusedUpload(door, "Unwanted File!", kept.empty() ? path : kept, true);
    SendText(door, c.ColorBrightRed + Crlf + "Unwanted File! Thanks anyway...");
    return;
  }
  if (!InUploadDirectory(door, path)) {
    // A result log naming a file elsewhere (an area's, the door's own): never taken for an
    // upload, never moved or re-dated; the sysop learns which driver said so.
    Diagnose("upload logged outside the upload directory, not taken: " + path);
    SendText(door, c.ColorBrightRed + Crlf + "File Not Recieved...");
    Wait(door, kNotReceivedWaitMs);
    return;
  }
  if (!FileExists(path)) {
    // Named as received but not there: the caller sent nothing by that name.
    SendText(door, c.ColorBrightRed + Crlf + "File Not Recieved...");
    Wait(door, kNotReceivedWaitMs);
    return;
  }
  if (door.settings.VirusScan != "D") {
    // After an end signal no scan starts: the journal keeps the file for the sysop.
    if (journal != nullptr && EndSignal() != 0) return;
    const std::optional<std::string> scanned = Scan(door, path, journal);
    if (!scanned) return;
    path = *scanned;
  } else if (journal != nullptr) {
    // Not scanned by the sysop's choice: judged as it is.
    journal->Checked(path);
  }
  const DosDateTime now = door.clock.Now();
  SetFileDateTime(path, DosDateTime{now.year, now.month, now.day, 12, 30, 0});

  const std::string uploadDir = DosDirectoryPart(path);
  const std::string name = DosNamePart(path);
  if (NotedAsDuplicate(door, name, uploadDir)) return;

  std::string description;
  std::vector<std::string> continuation;  // lines under the entry (an archive's description)
  bool isPrivate = false;
  const UploadName* announced = AnnouncedAs(door, name);
  std::vector<std::string> archived;
  if (announced == nullptr) archived = ArchiveDescription(door, path);
  if (announced != nullptr) {
    description = announced->Description;
    isPrivate = announced->Private;
  } else if (!archived.empty()) {
    // The archive describes itself: nobody is asked to.
    description = archived.front();
    continuation.assign(archived.begin() + 1, archived.end());
    SendText(door,
             Crlf + c.ColorCyan + "Description For " + name + " taken from the archive" + Crlf);
    if (door.settings.PrivateUploads == "E" && !CallerGone(door)) {
      SendText(door, Crlf + c.ColorCyan + "Is this a Private upload for Sysop Only? Y/N>");
      const std::string key = GetKey(door);
      SendText(door, key + Crlf);
      isPrivate = UpperAscii(key) == "Y";
    }
  } else if (CallerGone(door)) {
    // Nobody to describe it: not listed, and kept for the sysop where no caller can fetch it.
    const std::string kept = KeepForSysop(door, path);
    LogRefusedUpload(door, "Upload not Listed (not described)!", kept.empty() ? path : kept, true);
    return;
  } else {
    description = EnterDescription(door, name);
    if (door.settings.PrivateUploads == "E") {
      SendText(door, Crlf + c.ColorCyan + "Is this a Private upload for Sysop Only? Y/N>");
      const std::string key = GetKey(door);
      SendText(door, key + Crlf);
      isPrivate = UpperAscii(key) == "Y";
    }
  }

  std::string listPath = UploadListPath(door, uploadDir);
  std::string loggedPath = path;
  std::string marker;
  bool listed = true;
  if (isPrivate) {
    const std::string privateDir = door.settings.PrivateDir;
    std::string problem;
    if (!DirectoryExists(privateDir)) {
      problem = "no private directory";
    } else {
      try {
        RenameFile(path, privateDir + name);
      } catch (const DosError& e) {
        problem = e.number() == kFileAlreadyExists ? "name taken" : "cannot move";
      }
    }
    if (problem.empty()) {
      listPath = privateDir + "FILES.BBS";
      loggedPath = privateDir + name;
      marker = "(Private) ";
    } else {
      // Left where it arrived, unlisted: the sysop finds it by the log line.
      listed = false;
      SendText(door, c.ColorBrightRed + Crlf + "Private upload could not be moved, " + name +
                         " waits for the Sysop" + Crlf);
      LogRefusedUpload(door, "Private Upload not Moved (" + problem + ")!", path, true);
    }
  }

  if (listed) {
    std::string line = name;
    line.resize(std::max<size_t>(line.size(), 13), ' ');
    if (door.settings.FilesCounter == "E") line += "[0] ";
    // Continuation lines start with blanks up to the entry's description.
    std::vector<std::string> lines{line + description};
    for (const std::string& more : continuation) {
      lines.push_back(std::string(line.size(), ' ') + more);
    }
    try {
      AppendListLinesLocked(door, listPath, lines);
    } catch (const DosError& e) {
      if (e.number() != kPermissionDenied) throw;
      // Held by another node all along: the upload is booked, the sysop lists it.
      LogRefusedUpload(door, "Upload not Listed (list in use)!", loggedPath, true);
    }
  }
  WriteSystemLogLine(door, UploadLogLine(door, marker, loggedPath, file.SizeText, false));
  AppendSystemLogLine("Uploads.log", UploadLogLine(door, marker, loggedPath, file.SizeText, true));
  door.user.UserUpK += file.Kilobytes;
  ++door.user.UserUploads;
  BookUploadForCaller(door, file.Kilobytes, 1, 0);
}

}  // namespace

// A BBS system log line of an upload that is not listed: "  Virus Detected! PATH" and the
// like, with "Check Upload!" (QuickBBS) or "Check upload!" (Remote Access) when asked.
void LogRefusedUpload(TransferSession& door, const std::string& what, const std::string& path,
                      bool checkUpload) {
  std::string line = SystemLogTime(door) + "  " + what + " " + path;
  if (checkUpload) {
    line += door.settings.Type == BbsType::kQuickBbs ? " Check Upload!" : " Check upload!";
  }
  WriteSystemLogLine(door, line);
}

std::optional<ScanReport> ReadScanReport(std::string_view dosPath, int status) {
  std::ifstream in(HostPath(dosPath), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kReportLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  ScanReport report;
  bool hasStatus = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank);
    const std::string value = line.substr(blank + 1);
    if (key == "status") {
      if (value.empty() || value.size() > 3 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
      }
      report.Status = std::stoi(value);
      hasStatus = true;
    } else if (key == "verdict") {
      report.Verdict = value;
    } else if (key == "file") {
      report.File = value;
    } else if (key == "made") {
      report.Made = value;
    } else if (key == "reason") {
      report.Reason = value;
    }
  }
  if (!hasStatus || report.Status != status) return std::nullopt;
  return report;
}

std::string ScanDiagnostic(std::string_view path, ScanVerdict verdict, int status,
                           const ScanReport* report) {
  const char* what = verdict == ScanVerdict::kVirus        ? "virus found"
                     : verdict == ScanVerdict::kCorrupted  ? "corrupted archive"
                     : verdict == ScanVerdict::kNotChecked ? "could not check"
                                                           : "clean";
  std::string why;
  if (report != nullptr && !report->Reason.empty()) {
    for (const char ch : report->Reason.substr(0, kReasonLimit)) {
      const auto byte = static_cast<unsigned char>(ch);
      why += byte < 32 || byte == 127 ? '?' : ch;
    }
  } else if (status == kStatusNotRun) {
    why = "no command configured";
  } else if (status == kStatusTimedOut) {
    why = "time limit reached";
  } else if (status == kStatusHungUp) {
    why = "ended at the caller's hang-up";
  } else if (status < 0) {
    why = "the command interpreter could not start";
  } else if (EndSignal() != 0) {
    why = "ended by the door's end signal";
  } else if (status >= 128) {
    why = "the command was ended by signal " + std::to_string(status - 128);
  } else if (verdict == ScanVerdict::kVirus && status != 1) {
    why = "the file is gone after the check (exit status " + std::to_string(status) + ")";
  } else {
    why = "exit status " + std::to_string(status);
  }
  return "check of " + std::string(path) + ": " + what + ": " + why;
}

ScanVerdict ReportVerdict(const ScanReport& report) {
  if (report.Verdict == "clean") return ScanVerdict::kClean;
  if (report.Verdict == "virus") return ScanVerdict::kVirus;
  if (report.Verdict == "corrupted") return ScanVerdict::kCorrupted;
  return ScanVerdict::kNotChecked;
}

int64_t ScanTimeLimitMs() {
  const char* text = getenv("MORVA_SCAN_TIME_LIMIT");
  if (text != nullptr) {
    char* end = nullptr;
    const long long seconds = strtoll(text, &end, 10);
    if (end != text && *end == '\0' && seconds > 0 && seconds < 100000) return seconds * 1000;
  }
  return kDefaultScanLimitMs;
}

std::string ScanReportPath(const TransferSession& door) {
  return door.session.StartDrive + WithTrailingBackslash(door.session.StartDir) +
         NodeWorkFileName(door, "scan", "rep");
}

CommandIo ScanCommandIo(TransferSession& door, std::string_view reportDosPath) {
  CommandIo io = CommandIo::Detached();
  io.timeLimitMs = ScanTimeLimitMs();
  io.env = {{"MORVA_SCAN_REPORT", HostPath(reportDosPath)}};
  // A caller still there: the check ends when the line hangs up. Once the caller is gone,
  // the checks of the rest run to their time limit.
  if (door.session.RemoteMode && door.link.Carrier()) io.hangUpFd = door.link.InputFd();
  return io;
}

bool CallerGone(TransferSession& door) {
  if (EndSignal() != 0) return true;
  if (door.session.RemoteMode) return !door.link.Carrier();
  return LocalTerminalLost(door);
}

std::string KeepForSysop(TransferSession& door, const std::string& path) {
  return MoveToCheckDirectory(door, path);
}

UploadJournal::UploadJournal(TransferSession& door, const std::vector<std::string>& paths)
    : door_(door) {
  path_ = UploadJournalPath(door);
  // The watch's journal is this one's from now on: the files it names are the batch.
  door.transfer.UploadWatch.Directory.clear();
  door.transfer.UploadWatch.Had.clear();
  ForgetDirectoryIndexes();  // the driver filled the directory a moment ago
  for (const std::string& p : paths) {
    if (!p.empty() && FileExists(p)) pending_.push_back(RightTrim(p));
  }
  Write();
}

UploadJournal::~UploadJournal() {
  try {
    KeepTheRestForSysop();
  } catch (...) {
    // The journal stays: the next start finishes the work.
  }
}

void UploadJournal::Scanning(const std::string& path, const std::vector<std::string>& before) {
  if (path_.empty()) return;
  scanning_ = RightTrim(path);
  before_ = before;
  Write();
}

void UploadJournal::Moved(const std::string& from, const std::string& to) {
  if (path_.empty()) return;
  std::replace(pending_.begin(), pending_.end(), RightTrim(from), RightTrim(to));
  Write();
}

void UploadJournal::Checked(const std::string& path) {
  if (path_.empty()) return;
  const std::string done = RightTrim(path);
  pending_.erase(std::remove(pending_.begin(), pending_.end(), done), pending_.end());
  // Told other nodes, whose uploads into the same directory it is not.
  if (!Holds(done_, done)) done_.push_back(done);
  if (scanning_ == done) {
    scanning_.clear();
    before_.clear();
  }
  Write();
}

void UploadJournal::KeepTheRestForSysop() {
  if (path_.empty()) return;
  while (!pending_.empty()) {
    const std::string file = pending_.front();
    if (FileExists(file)) {
      const std::string kept = KeepForSysop(door_, file);
      LogRefusedUpload(door_, "Upload not Checked!", kept.empty() ? file : kept, true);
    }
    pending_.erase(pending_.begin());
    Write();
  }
  DeleteFile(path_);
  path_.clear();
}

void UploadJournal::Write() {
  std::string text = "morva upload journal\n";
  if (!door_.transfer.UploadWatch.Staging.empty()) {
    text += "stage " + door_.transfer.UploadWatch.Staging + "\n";
  }
  for (const std::string& file : pending_) text += "file " + file + "\n";
  for (const std::string& file : done_) text += "done " + file + "\n";
  if (!scanning_.empty()) {
    text += "scan " + scanning_ + "\n";
    for (const std::string& name : before_) text += "had " + name + "\n";
  }
  WriteUploadJournalText(path_, text);
}

void BeginUploadWatch(TransferSession& door, const std::string& directory,
                      const std::string& staging) {
  auto& watch = door.transfer.UploadWatch;
  watch.Staging = staging;
  std::string text = "morva upload journal\n";
  if (staging.empty()) {
    watch.Directory = directory;
    watch.Had = FileNamesIn(directory);
    text += "watch " + directory + "\n";
  } else {
    text += "stage " + staging + "\n";
  }
  text += "time " + std::to_string(door.clock.HostTimeNs() / 1000000000) + "\n";
  for (const UploadName& name : door.transfer.UploadNames) text += "expect " + name.Name + "\n";
  for (const std::string& name : watch.Had) text += "snap " + name + "\n";
  WriteUploadJournalText(UploadJournalPath(door), text);
}

std::string StagingDirectory(const TransferSession& door, const std::string& directory) {
  return WithTrailingBackslash(directory) + "." + NodeWorkFileName(door, "up", "in") + "\\";
}

void MakeStagingDirectory(TransferSession& door, const std::string& staging) {
  // Left by an earlier process of this number: nothing in it is this caller's.
  if (DirectoryExists(staging)) KeepStagedForSysop(door, staging);
  MakeDirectory(staging);
}

std::vector<std::string> StagedFiles(const std::string& staging) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(HostPath(staging), error), end; !error && it != end;
       it.increment(error)) {
    // A link, a directory or a device is nothing the caller may upload; nor is a name the
    // door's paths would read as more than one name ("\", a drive's ":").
    if (it->symlink_status(error).type() != fs::file_type::regular) continue;
    const std::string name = UpperAscii(it->path().filename().string());
    if (name.find_first_of("\\:") != std::string::npos) continue;
    if (!Holds(names, name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void KeepStagedForSysop(TransferSession& door, const std::string& staging) {
  // Only ever a staging directory (a journal names it): nothing else is emptied or removed.
  static const std::regex stagingName(R"(^\.up[0-9]+-[0-9]+\.in$)", std::regex::icase);
  std::string directory = CanonicalDosPath(staging);
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();
  if (!std::regex_match(DosNamePart(directory), stagingName)) return;
  for (const std::string& name : StagedFiles(staging)) {
    const std::string file = WithTrailingBackslash(staging) + name;
    try {
      if (!FileExists(file)) continue;
      const std::string kept = KeepForSysop(door, file);
      LogRefusedUpload(door, "Upload not Checked!", kept.empty() ? file : kept, true);
    } catch (const DosError&) {
    }
  }
  std::error_code error;
  std::filesystem::remove_all(WithoutTrailingSlash(HostPath(staging)), error);
}

std::vector<std::string> NewInWatchedDirectory(TransferSession& door) {
  const auto& watch = door.transfer.UploadWatch;
  if (watch.Directory.empty()) return {};
  return NewFilesOf(door, watch.Directory, watch.Had, 0);
}

void EndUploadWatch(TransferSession& door) {
  auto& watch = door.transfer.UploadWatch;
  if (!watch.Staging.empty()) {
    KeepStagedForSysop(door, watch.Staging);
    watch.Staging.clear();
    if (watch.Directory.empty()) DeleteFile(UploadJournalPath(door));
  }
  if (door.transfer.UploadWatch.Directory.empty()) return;
  for (const std::string& name : NewInWatchedDirectory(door)) {
    const std::string file = door.transfer.UploadWatch.Directory + name;
    try {
      const std::string kept = KeepForSysop(door, file);
      LogRefusedUpload(door, "Upload not Checked!", kept.empty() ? file : kept, true);
    } catch (const DosError&) {
    }
  }
  door.transfer.UploadWatch.Directory.clear();
  door.transfer.UploadWatch.Had.clear();
  DeleteFile(UploadJournalPath(door));
}

void RecoverInterruptedUploads(TransferSession& door) {
  const std::string startDir =
      door.session.StartDrive + WithTrailingBackslash(door.session.StartDir);
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path host = HostPath(startDir);
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(host, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, WorkFilePattern())) continue;
    const long long pid = std::stoll(match[2].str().substr(0, 12));
    if (pid <= 0 || pid == static_cast<long long>(getpid())) continue;
    if (ProcessRuns(pid)) continue;  // still running
    if (LowerAscii(match[3].str()) == "job") {
      JournalLines journal = ReadJournalLines(entry);
      std::vector<std::string>& files = journal.Files;
      const std::string& scanning = journal.Scanning;
      const std::vector<std::string>& had = journal.Had;
      if (!journal.Watched.empty()) {
        // Killed while its driver ran or just after: whatever arrived since.
        for (const std::string& arrived : NewFilesOf(door, journal.Watched, journal.Snap, pid)) {
          files.push_back(journal.Watched + arrived);
        }
      }
      if (!scanning.empty()) {
        // What the interrupted scan made of the file: a new name of its base.
        const std::string dir = DosDirectoryPart(scanning);
        const std::string own = UpperAscii(DosNamePart(scanning));
        for (const std::string& made : NamesOfBase(dir, BaseName(own))) {
          if (made != own && !Holds(had, made)) files.push_back(dir + made);
        }
      }
      for (const std::string& file : files) {
        try {
          if (!FileExists(file)) continue;
          const std::string kept = KeepForSysop(door, file);
          LogRefusedUpload(door, "Upload not Checked!", kept.empty() ? file : kept, true);
        } catch (const DosError&) {
        }
      }
      // Whatever its driver received and nobody moved in yet.
      if (!journal.Staging.empty()) KeepStagedForSysop(door, journal.Staging);
    }
    fs::remove(entry, error);
  }
}

ScanVerdict JudgeScanStatus(int status) {
  if (status == 1) return ScanVerdict::kVirus;
  if (status == 2) return ScanVerdict::kCorrupted;
  if (status == 126 || status == 127 || status < 0 || status >= 128) {
    return ScanVerdict::kNotChecked;
  }
  return ScanVerdict::kClean;
}

BoundCommand CommandForFile(std::string_view command, std::string_view dosPath,
                            std::string_view switches) {
  const std::string path = HostPath(RightTrim(dosPath));
  return BindPlaceholder(WithFileValue(std::string(command), path, switches), "f$", path, switches);
}

bool HasArchiveExtension(std::string_view path) {
  if (path.size() < 4) return false;
  const std::string last = UpperAscii(path.substr(path.size() - 4));
  return std::string_view(".ZIP.ARC.ICE.PAK.ZOO.LZH.ARJ").find(last) != std::string_view::npos &&
         last[0] == '.';
}

std::string CorruptUploadDirectory(const TransferSession& door) {
  return door.session.StartDrive + WithTrailingBackslash(door.session.StartDir) + "CHECK\\";
}

std::string EnterDescription(TransferSession& door, std::string_view name) {
  const ColorValues& c = door.colors;
  for (;;) {
    std::string description;
    SendText(door, c.ColorCyan + "Enter Description For " + std::string(name) +
                       " Enter blank line to Quit" + Crlf);
    for (;;) {
      const std::string line = InputLine(door, "", kDescriptionLineLength, c.ColorHighlight);
      description += line;
      if (description.size() >= kDescriptionLimit || line.empty()) break;
      description += " ";
    }
    if (!description.empty()) return description;
  }
}

void ProcessUpload(TransferSession& door, const TransferredFile& file, UploadJournal* journal) {
  ProcessReceived(door, file, journal);
  SendText(door, Crlf);
}

std::string UploadListPath(const TransferSession& door, std::string_view directory) {
  for (const AllArea& area : door.areas.All) {
    if (SameHostDirectory(area.DlPath, directory)) return area.FilesBbsPath;
  }
  return WithTrailingBackslash(directory) + "Files.bbs";
}

void AppendListLineLocked(TransferSession& door, std::string_view listPath, std::string_view line) {
  AppendListLinesLocked(door, listPath, {std::string(line)});
}

void AppendListLinesLocked(TransferSession& door, std::string_view listPath,
                           const std::vector<std::string>& lines) {
  // A rewrite of the whole list, under the same lock as every other rewrite (the lines go
  // before an end-of-file mark, after a last line without a line end), or, when the list
  // cannot be had in time, the list's journal: the next rewrite adds them, in order.
  std::vector<ListChange> changes;
  for (const std::string& line : lines) changes.push_back({ListChangeKind::kAddLine, line});
  ChangeListOrJournal(door, listPath, changes, /*createMissing=*/true);
}

// MORVA_MVSCAN as set (empty turns the descriptions off), else mvscan from PATH; nothing
// when there is no such program, so that a door without mvscan says nothing on every upload.
std::string ArchiveDescriber() {
  if (const char* set = getenv("MORVA_MVSCAN"); set != nullptr) return set;
  return FindProgram("mvscan");
}

std::vector<std::string> DescriptionLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size() && lines.size() < kArchiveDescriptionLines) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(at, end - at);
    std::string line;
    for (size_t i = 0; i < raw.size(); ++i) {
      const auto byte = static_cast<unsigned char>(raw[i]);
      if (byte == 0x1B) {
        // ESC [ parameters, then a final byte from @ to ~; ESC and one other character.
        if (i + 1 < raw.size() && raw[i + 1] == '[') {
          i += 2;
          while (i < raw.size() && (static_cast<unsigned char>(raw[i]) < 0x40 ||
                                    static_cast<unsigned char>(raw[i]) > 0x7E)) {
            ++i;
          }
        } else {
          ++i;
        }
      } else if (byte == '\t') {
        line += ' ';
      } else if (byte >= 32 && byte != 127) {
        line += raw[i];
      }
    }
    at = end + 1;
    line = RightTrim(line.substr(0, kArchiveDescriptionColumns));
    // A line of nothing would read as the end of the entry's lines; it is left out.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ArchiveDescription(TransferSession& door, std::string_view dosPath) {
  const std::string program = ArchiveDescriber();
  if (program.empty()) return {};
  const std::string out = door.session.StartDrive + WithTrailingBackslash(door.session.StartDir) +
                          NodeWorkFileName(door, "diz", "txt");
  const std::string hostOut = HostPath(out);
  DeleteFile(out);
  const ScopeExit removeOut([&out] { DeleteFile(out); });
  // Every value is a positional parameter: the shell only hands them on. The file the
  // program writes is limited in size (ulimit -f, 512-byte blocks), the run in time.
  const BoundCommand command{"ulimit -f " + std::to_string(kDescriptionFileBlocks) +
                                 " && exec \"$1\" --diz \"$2\" >\"$3\"",
                             {program, HostPath(RightTrim(dosPath)), hostOut}};
  CommandIo io = ScanCommandIo(door, ScanReportPath(door));
  io.env.clear();
  const int status = RunDetachedProgram(door, command, io);
  if (status != 0 || EndSignal() != 0) return {};
  std::ifstream in(hostOut, std::ios::binary);
  if (!in) return {};
  std::string text(kDescriptionReadLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return DescriptionLines(text);
}

std::string CurrentUploadDirectory(const TransferSession& door) {
  const std::string& chosen = door.transfer.UploadDirectory;
  return WithTrailingBackslash(chosen.empty() ? door.settings.UploadDir : chosen);
}

bool InUploadDirectory(const TransferSession& door, std::string_view path) {
  return SameHostDirectory(DosDirectoryPart(std::string(path)), CurrentUploadDirectory(door));
}

int64_t MinutesSpent(float startMinute, float nowMinute) {
  int64_t spent = std::lround(nowMinute) - std::lround(startMinute);
  if (spent < 0) spent += 24 * 60;
  return spent;
}

void ApplyTimeCredit(TransferSession& door, int64_t minutesSpent) {
  const int64_t credit = minutesSpent * door.settings.UploadCredit;
  door.user.UserTimeLimit += credit;
  door.session.TimeAllowed += credit;
  door.user.UserElapsed -= credit;
  BookUploadForCaller(door, 0, 0, credit);
}

}  // namespace morva
