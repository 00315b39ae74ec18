#include "door/transfers/upload_processing.h"

#include <cmath>
#include <optional>
#include <utility>

#include "door/session/caller_record.h"
#include "door/session/console.h"
#include "door/session/external.h"
#include "door/session/guard.h"
#include "door/session/leave.h"
#include "door/session/scope_exit.h"
#include "door/session/shared_file.h"
#include "door/transfers/accounting.h"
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
#include "platform/os/ascii.h"
#include "platform/os/clock.h"

namespace morva {

namespace {

constexpr size_t kDescriptionLimit = 500;
constexpr int kDescriptionLineLength = 79;
constexpr int64_t kNotReceivedWaitMs = 5000;
constexpr int64_t kCorruptedWaitMs = 15000;

// The door's fixed waits: what was sent is on its way first.
void Wait(TransferSession& door, int64_t milliseconds) {
  FlushOutput(door);
  door.clock.Sleep(milliseconds);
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

// Moves a file that failed its check out of the upload directory, under its own name or,
// when that is taken, with a number appended. Returns its new path; empty when it could
// not be moved (it is deleted then: no caller may reach it).
std::string KeepForSysop(TransferSession& door, const std::string& path) {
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

// The scan of step 3: runs s.bat and judges it. Returns the path the file has afterwards,
// or nothing when it is not to be listed.
std::optional<std::string> Scan(TransferSession& door, const std::string& uploaded) {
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
  {
    // The door's directory and no batch file left behind, whatever the scanner did.
    const ScopeExit cleanUp([&] {
      ReturnToStartDirectory(door);
      DeleteFile(batch);
    });
    status = RunBatchFile(door.interpreter, batch, CommandIo::Detached(), check.values);
  }

  // A converter may have given the file another extension: the original if it is still
  // there, otherwise the first file of the same base name.
  if (!FileExists(path)) {
    DirectorySearch search;
    const std::string dir = DosDirectoryPart(path);
    if (search.FindFirst(dir + BaseName(DosNamePart(path)) + ".*")) {
      path = dir + search.Current().name;
    }
  }

  ScanVerdict verdict = JudgeScanStatus(status);
  if (verdict != ScanVerdict::kNotChecked && !FileExists(path)) verdict = ScanVerdict::kVirus;
  switch (verdict) {
    case ScanVerdict::kVirus:
      DeleteFile(path);
      LogRefusedUpload(door, "Virus Detected!", path, false);
      SendText(door, "Virus Detected in " + c.ColorWhite + path + c.ColorBrightRed + Crlf);
      Pause(door);
      return std::nullopt;
    case ScanVerdict::kCorrupted:
    case ScanVerdict::kNotChecked: {
      const bool corrupted = verdict == ScanVerdict::kCorrupted;
      const std::string kept = KeepForSysop(door, path);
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
    Pause(door);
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

void ProcessReceived(TransferSession& door, const TransferredFile& file) {
  const ColorValues& c = door.colors;
  if (door.transfer.SentCount < 1) {
    SendText(door, c.ColorBrightRed + Crlf + "File Not Recieved...");
    Wait(door, kNotReceivedWaitMs);
    return;
  }
  if (file.Path.empty()) return;
  std::string path = RightTrim(file.Path);
  if (door.settings.VirusScan != "D") {
    const std::optional<std::string> scanned = Scan(door, path);
    if (!scanned) return;
    path = *scanned;
  }
  const DosDateTime now = door.clock.Now();
  SetFileDateTime(path, DosDateTime{now.year, now.month, now.day, 12, 30, 0});

  const std::string uploadDir = DosDirectoryPart(path);
  const std::string name = DosNamePart(path);
  if (NotedAsDuplicate(door, name, uploadDir)) return;

  std::string description;
  bool isPrivate = false;
  if (const UploadName* announced = AnnouncedAs(door, name)) {
    description = announced->Description;
    isPrivate = announced->Private;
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
    try {
      AppendListLineLocked(door, listPath, line + description);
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

void ProcessUpload(TransferSession& door, const TransferredFile& file) {
  ProcessReceived(door, file);
  SendText(door, Crlf);
}

std::string UploadListPath(const TransferSession& door, std::string_view directory) {
  for (const AllArea& area : door.areas.All) {
    if (SameHostDirectory(area.DlPath, directory)) return area.FilesBbsPath;
  }
  return WithTrailingBackslash(directory) + "Files.bbs";
}

void AppendListLineLocked(TransferSession& door, std::string_view listPath, std::string_view line) {
  // A rewrite of the whole list, under the same lock as every other rewrite (the line goes
  // before an end-of-file mark, after a last line without a line end), or, when the list
  // cannot be had in time, the list's journal: the next rewrite adds it.
  ChangeListOrJournal(door, listPath, {ListChange{ListChangeKind::kAddLine, std::string(line)}},
                      /*createMissing=*/true);
}

std::string CurrentUploadDirectory(const TransferSession& door) {
  const std::string& chosen = door.transfer.UploadDirectory;
  return WithTrailingBackslash(chosen.empty() ? door.settings.UploadDir : chosen);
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
