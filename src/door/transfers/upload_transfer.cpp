#include "door/transfers/upload_transfer.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "door/session/console.h"
#include "door/session/external.h"
#include "door/session/scope_exit.h"
#include "door/transfers/accounting.h"
#include "door/transfers/transfer.h"
#include "door/transfers/upload_processing.h"
#include "door/transfers/upload_request.h"
#include "formats/text.h"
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

constexpr int64_t kStartWaitMs = 5000;

float ClockMinute(TransferSession& door) {
  return static_cast<float>(door.clock.SecondsSinceMidnight() / 60.0);
}

// The driver's command line: the upload command, one blank and the name list: with a
// one-file protocol a reference to the one name, which travels beside the command;
// nothing otherwise.
BoundCommand UploadCommandLine(const TransferSession& door) {
  const BoundCommand configured{RightTrim(door.protocol.UploadCommand), {}};
  if (door.protocol.FilesAllowed <= 1 && !door.transfer.UploadNames.empty()) {
    return AppendValue(configured, door.transfer.UploadNames.front().Name);
  }
  return BoundCommand{configured.text + " ", {}};
}

// A result-log upload: the log booked (BookResultLog), then the time credit.
void BookUploadLog(TransferSession& door, float startMinute) {
  const int64_t spent = MinutesSpent(startMinute, ClockMinute(door));
  LogBooking booking;
  {
    // Every file received is processed even when the line dropped meanwhile.
    CarrierWatchPause bookkeeping(door);
    booking = BookResultLog(door);
  }
  // Waiting in a driver that brought nothing earns no time.
  if (booking.received > 0) ApplyTimeCredit(door, spent);
  if (booking.firstError) std::rethrow_exception(booking.firstError);
  if (door.transfer.SentCount <= 0) FileNotSent(door);
}

// Moves a staged file into the upload directory under its upper-case name, never over a
// file there. Returns the path it has there, or empty when it was kept for the sysop (a
// reserved name, a name taken, a name no DOS file can have): it never reaches the upload
// directory then.
std::string MoveIn(TransferSession& door, const std::string& staged, const std::string& directory,
                   UploadJournal& journal) {
  const ColorValues& c = door.colors;
  const std::string name = DosNamePart(staged);
  std::string problem;
  if (IsReservedUploadName(door, name)) {
    problem = "Unwanted File!";
    SendText(door, c.ColorBrightRed + Crlf + "Unwanted File! Thanks anyway..." + Crlf);
  } else if (!IsValidDosName(name)) {
    problem = "Upload not Moved (no DOS name)!";
    SendText(door, c.ColorBrightRed + Crlf + "Unwanted File! Thanks anyway..." + Crlf);
  } else {
    const std::string target = directory + name;
    try {
      if (!FileExists(target)) {
        RenameFile(staged, target);
        journal.Moved(staged, target);
        return target;
      }
    } catch (const DosError& e) {
      if (e.number() != kFileAlreadyExists) throw;
    }
    problem = "Upload not Moved (name taken)!";
    SendText(door, c.ColorBrightRed + Crlf + name +
                       " already Exists! Upload will not be credited!" + Crlf);
  }
  const std::string kept = KeepForSysop(door, staged);
  journal.Checked(staged);
  LogRefusedUpload(door, problem, kept.empty() ? staged : kept, true);
  return "";
}

// An errorlevel or timed upload, after its batch file ran with `status`: what arrived is
// what the driver left in `staging`.
void BookBatch(TransferSession& door, int status, float startMinute, const std::string& staging) {
  const int64_t spent = MinutesSpent(startMinute, ClockMinute(door));
  const std::string directory = CurrentUploadDirectory(door);
  ForgetDirectoryIndexes();  // the driver filled the staging directory a moment ago
  const std::vector<std::string> staged = StagedFiles(staging);
  uint64_t total = 0;
  std::vector<std::pair<std::string, int64_t>> sizes;  // -1: not there
  for (const UploadName& name : door.transfer.UploadNames) {
    FoundFile found;
    const bool there =
        std::find(staged.begin(), staged.end(), UpperAscii(name.Name)) != staged.end() &&
        FindFile(staging + name.Name, found);
    sizes.emplace_back(name.Name, there ? static_cast<int64_t>(found.size) : -1);
    if (there) total += found.size;
  }

  // Files the driver received that no name announced: the caller's driver sent them (an
  // errorlevel or timed driver reports no names). They go the announced files' way:
  // processed as a result log's unannounced upload is when the upload succeeded, kept for
  // the sysop when it did not.
  std::vector<std::pair<std::string, int64_t>> unannounced;
  for (const std::string& name : staged) {
    const bool announced = std::any_of(sizes.begin(), sizes.end(), [&name](const auto& entry) {
      return UpperAscii(entry.first) == name;
    });
    FoundFile found;
    if (!announced && FindFile(staging + name, found)) {
      unannounced.emplace_back(name, static_cast<int64_t>(found.size));
    }
  }
  std::vector<std::string> arrivedPaths;
  for (const auto& [name, size] : sizes) {
    if (size >= 0) arrivedPaths.push_back(staging + name);
  }
  for (const auto& [name, size] : unannounced) arrivedPaths.push_back(staging + name);
  // Files that arrived in an upload judged unsuccessful are not listed: none ever reaches a
  // place where a caller could fetch it.
  const auto keepArrived = [&] { UploadJournal(door, arrivedPaths).KeepTheRestForSysop(); };

  if (door.protocol.ResultType == "O") {
    if (total == 0) {
      keepArrived();
      FileNotSent(door);
      return;
    }
    const int64_t baud = door.session.ConnectBaud;
    const uint64_t perSecond = baud >= 12 ? static_cast<uint64_t>(baud / 12) : 1;
    float expected = static_cast<float>(total / perSecond / 60) * door.protocol.Efficiency;
    if (expected == 0.0f) expected = 1.0f;
    float since = ClockMinute(door) - startMinute;
    if (since < 0.0f) since += 24.0f * 60.0f;
    if (expected > since) {
      keepArrived();
      FileNotSent(door);
      return;
    }
  } else if (status != 0) {
    keepArrived();
    door.transfer.SentCount = 0;
    FileNotSent(door);
    return;
  }

  bool arrived = false;
  {
    // Every file that arrived is processed even when the line dropped meanwhile. Each is
    // moved into the upload directory just before its processing; the others wait where no
    // caller reaches them.
    CarrierWatchPause bookkeeping(door);
    UploadJournal journal(door, arrivedPaths);
    for (const auto& [name, size] : sizes) {
      // A name whose file is not there is reported as not received; the others go on.
      door.transfer.SentCount = size >= 0 ? 1 : 0;
      std::string path = directory + name;
      if (size >= 0) {
        arrived = true;
        path = MoveIn(door, staging + name, directory, journal);
        if (path.empty()) continue;
      }
      ProcessUpload(door,
                    TransferredFile{path, NumberWithLeadingBlank(size < 0 ? 0 : size),
                                    size < 0 ? 0 : size / 1024},
                    &journal);
    }
    for (const auto& [name, size] : unannounced) {
      door.transfer.SentCount = 1;
      arrived = true;
      const std::string path = MoveIn(door, staging + name, directory, journal);
      if (path.empty()) continue;
      ProcessUpload(door, TransferredFile{path, NumberWithLeadingBlank(size), size / 1024},
                    &journal);
    }
    journal.KeepTheRestForSysop();
  }
  door.transfer.SentCount = arrived ? 1 : 0;
  InitPort(door);
  if (arrived) ApplyTimeCredit(door, spent);
}

}  // namespace

std::string UploadBatchPath(const TransferSession& door) {
  return WithoutTrailingSlash(HostPath(door.session.StartDrive + door.session.StartDir)) + "/" +
         NodeWorkFileName(door, "dl", "bat");
}

void RunUploadTransfer(TransferSession& door) {
  const ColorValues& c = door.colors;
  SendText(door, Crlf + Crlf + c.ColorBrightRed + "Start your transfer now!.......");
  FlushOutput(door);
  door.clock.Sleep(kStartWaitMs);
  const float startMinute = ClockMinute(door);
  ClearScreen(door);
  door.transfer.SentCount = 0;
  const std::string directory = CurrentUploadDirectory(door);
  const BoundCommand command = UploadCommandLine(door);
  const std::string& type = door.protocol.ResultType;
  // An errorlevel or timed driver names nothing it received: it receives into a staging
  // directory of its own, so that what is there afterwards is exactly its files.
  const bool staged = type == "E" || type == "O";
  const std::string staging = staged ? StagingDirectory(door, directory) : "";
  if (staged) MakeStagingDirectory(door, staging);
  // From here until the batch's journal takes over, a kill leaves what arrives to the
  // next start; what nothing took over at the end goes to the sysop.
  BeginUploadWatch(door, directory, staging);
  const ScopeExit endWatch([&door] {
    try {
      EndUploadWatch(door);
    } catch (const DosError&) {
    }
  });

  if (type != "E" && type != "O") {
    ChangeDirectory(directory);
    RunOnCallerLine(door, command);  // back in the start directory afterwards
    BookUploadLog(door, startMinute);
    return;
  }

  const std::string batch = UploadBatchPath(door);
  {
    DosFile file = DosFile::Open(batch, OpenMode::kOutput);
    file.WriteLine("Echo OFF");
    file.WriteLine(command.text);
    file.Close();
  }
  int status;
  {
    // No batch file left behind; after an error the door's directory too (a run that
    // ends restores it itself).
    const ScopeExit deleteBatch([&batch] { DeleteFile(batch); });
    const ScopeExit onError(ScopeExit::kOnError, [&door] { ReturnToStartDirectory(door); });
    ChangeDirectory(staging);
    // Line 2 is the sysop's upload command: it runs as written.
    status = RunBatchOnCallerLine(door, batch, command.values, {2});
  }
  BookBatch(door, status, startMinute, staging);
}

std::vector<DszLogEntry> TakeResultLog(TransferSession& door) {
  const std::string& log = door.session.DszLogPath;
  std::vector<DszLogEntry> entries = ReadDszLog(log);
  DeleteFile(log);
  return entries;
}

std::string ReceivedFilePath(TransferSession& door, const std::string& loggedPath) {
  const std::string upload = CurrentUploadDirectory(door);
  const std::string name = DosNamePart(loggedPath);
  // A bare name is the upload directory's, there or not: never an area's file.
  if (loggedPath.find('\\') == std::string::npos) return upload + name;
  const std::string directory = DosDirectoryPart(loggedPath);
  if (SameHostDirectory(directory, upload)) return upload + name;
  return loggedPath;
}

}  // namespace morva
