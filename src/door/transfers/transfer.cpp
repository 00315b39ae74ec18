#include "door/transfers/transfer.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "door/session/console.h"
#include "door/session/external.h"
#include "door/session/guard.h"
#include "door/session/leave.h"
#include "door/session/scope_exit.h"
#include "door/transfers/accounting.h"
#include "door/transfers/tape_restore.h"
#include "door/transfers/upload_processing.h"
#include "door/transfers/upload_transfer.h"
#include "formats/dsz_log.h"
#include "formats/text.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

bool JudgedByBatch(const std::string& resultType) {
  return resultType == "E" || resultType == "O";
}

// The driver's command line: the command as configured, one blank, and a reference to
// the argument (host paths), which travels beside the command.
BoundCommand DriverCommand(const TransferSession& door, const std::string& argument) {
  return AppendValue(BoundCommand{door.protocol.DownloadCommand, {}},
                     HostTransferArgument(argument));
}

// dl.bat: "Echo OFF" and the driver's line, which refers to the argument as its text does
// (the batch runner hands the values to every line).
void WriteDownloadBatch(const std::string& path, const BoundCommand& command) {
  DosFile batch = DosFile::Open(path, OpenMode::kOutput);
  batch.WriteLine("Echo OFF");
  batch.WriteLine(command.text);
  batch.Close();
}

// What the caller answered to "Logoff after Download?".
struct LogoffChoice {
  bool logoff = false;
  bool soundAlarm = false;
};

// Step 7: the logoff countdown, or the question about the files still tagged. A countdown
// the caller aborts goes back to the main menu.
DownloadEnd AfterTransfer(TransferSession& door, LogoffChoice choice) {
  const ColorValues& c = door.colors;
  if (door.transfer.SentCount >= 1 && choice.logoff) {
    LogoffCountdown(door, choice.soundAlarm);
    return DownloadEnd::kMainMenu;
  }
  if (door.tags.TagCount <= 0) return DownloadEnd::kMainMenu;
  ClearScreen(door);
  SendText(door, c.ColorCyan + "You have more tagged files, D/L them now? Y/N>");
  const std::string key = GetKey(door);
  SendText(door, key);
  return UpperAscii(key) == "Y" ? DownloadEnd::kAnotherOne : DownloadEnd::kMainMenu;
}

}  // namespace

std::string DownloadBatchName(const TransferSession& door) {
  return NodeWorkFileName(door, "dl", "bat");
}

std::string HostTransferArgument(std::string_view argument) {
  if (!argument.empty() && argument.front() == '@') {
    return "@" + HostPath(RightTrim(argument.substr(1)));
  }
  return HostPath(RightTrim(argument));
}

float ExpectedTransferMinutes(uint64_t bytes, int64_t baud, float efficiency) {
  const float perSecond = static_cast<float>(baud > 0 ? baud : 1);
  const float minutes = static_cast<float>(bytes) / perSecond * 11.5f / 60.0f * efficiency;
  return minutes == 0.0f ? 1.0f : minutes;
}

DownloadEnd RunDownloadTransfer(TransferSession& door, const DownloadBatch& batch) {
  const ColorValues& c = door.colors;
  SendText(door, Crlf);
  LogoffChoice choice;
  if (door.settings.LogoffAllowed == "E") {
    SendText(door, c.ColorCyan + "Logoff after Download? <" + c.ColorBrightCyan + "Y" +
                       c.ColorCyan + ">es <" + c.ColorBrightCyan + "N" + c.ColorCyan + ">o <" +
                       c.ColorBrightCyan + "S" + c.ColorCyan + ">ound Alarm >");
    const std::string key = UpperAscii(GetKey(door));
    SendText(door, key + Crlf);
    choice.logoff = key == "Y" || key == "S";
    choice.soundAlarm = key == "S";
  }
  SendText(door, c.ColorBrightRed + "Hit enter to start Download...or <" + c.ColorWhite + "A" +
                     c.ColorBrightRed + ">bort...");
  const std::string start = UpperAscii(GetKey(door));
  SendText(door, start);
  if (start == "A") return DownloadEnd::kMainMenu;
  ClearScreen(door);

  door.transfer.SentCount = 0;
  door.transfer.UpdatingNotice = true;
  const BoundCommand command = DriverCommand(door, batch.Argument);

  if (!JudgedByBatch(door.protocol.ResultType)) {
    RunOnCallerLine(door, command);
    if (door.transfer.TapeFilesRestored) RemoveRestoredFiles(door);
    ReadResultLog(door);
    return AfterTransfer(door, choice);
  }

  const std::string batchFile = DownloadBatchName(door);
  WriteDownloadBatch(batchFile, command);
  const int64_t minutesBefore = MinutesLeft(door);
  // Line 2 is the sysop's driver command: it runs as written.
  const int status = RunBatchOnCallerLine(door, batchFile, command.values, {2});
  DeleteFile(batchFile);

  if (door.protocol.ResultType == "O") {
    const float expected = ExpectedTransferMinutes(batch.CombinedSize, door.session.ConnectBaud,
                                                   door.protocol.Efficiency);
    const int64_t spent = minutesBefore - MinutesLeft(door);
    if (static_cast<float>(spent) < expected) {
      FileNotSent(door);
      return DownloadEnd::kMainMenu;
    }
  } else if (status != 0) {
    FileNotSent(door);
    return DownloadEnd::kMainMenu;
  }

  if (door.transfer.TapeFilesRestored) RemoveRestoredFiles(door);
  door.transfer.SentCount = 1;
  AccountDownload(door,
                  TransferredFile{batch.Argument,
                                  NumberWithLeadingBlank(static_cast<int64_t>(batch.AccountedSize)),
                                  static_cast<int64_t>(batch.AccountedSize / 1024)});
  return AfterTransfer(door, choice);
}

std::string ResultLogFilePath(TransferSession& door, const std::string& loggedPath) {
  const std::string name = DosNamePart(loggedPath);
  if (loggedPath.find('\\') == std::string::npos) {
    for (const AccessibleArea& area : door.areas.Accessible) {
      if (FileExists(area.DlPath + name)) return area.DlPath + name;
    }
    const std::string& upload = door.transfer.UploadDirectory.empty()
                                    ? door.settings.UploadDir
                                    : door.transfer.UploadDirectory;
    return WithTrailingBackslash(upload) + name;
  }
  const std::string directory = DosDirectoryPart(loggedPath);
  for (const AccessibleArea& area : door.areas.Accessible) {
    if (SameHostDirectory(directory, area.DlPath)) return area.DlPath + name;
  }
  return loggedPath;
}

LogBooking BookResultLog(TransferSession& door) {
  ReturnToStartDirectory(door);
  InitPort(door);
  door.transfer.SentCount = 0;
  door.transfer.UpdatingNotice = true;
  LogBooking booking;
  const std::vector<DszLogEntry> entries = TakeResultLog(door);
  // Every file received, noted before the first is processed: whatever is not checked
  // when the booking ends (an error, an end signal, a kill) goes to the sysop.
  // A file the log marks as failed that is new in the upload directory (not there before
  // the driver, not received by another line) is a partial upload: noted as well and never
  // processed, so the journal keeps it for the sysop with whatever else is left unchecked.
  std::vector<std::string> received;
  for (const DszLogEntry& entry : entries) {
    if (entry.direction != DszDirection::kReceived) continue;
    const std::string path = ReceivedFilePath(door, entry.path);
    if (InUploadDirectory(door, path)) received.push_back(path);
  }
  const auto& watch = door.transfer.UploadWatch;
  if (!watch.Directory.empty()) {
    // The names the upload directory had before the driver, and those received since.
    std::vector<std::string> known = watch.Had;
    for (const std::string& r : received) known.push_back(UpperAscii(DosNamePart(r)));
    for (const DszLogEntry& entry : entries) {
      if (entry.direction != DszDirection::kFailed) continue;
      const std::string path = ReceivedFilePath(door, entry.path);
      const std::string name = UpperAscii(DosNamePart(path));
      if (!SameHostDirectory(DosDirectoryPart(path), watch.Directory) ||
          std::find(known.begin(), known.end(), name) != known.end() || !FileExists(path)) {
        continue;
      }
      received.push_back(path);
      known.push_back(name);
    }
  }
  UploadJournal journal(door, received);
  // The counters of the batch go in one rewrite of each list, after the last file (also
  // when the booking is cut short).
  door.transfer.BatchOfCounters = true;
  const ScopeExit countersOnError(ScopeExit::kOnError, [&] {
    door.transfer.BatchOfCounters = false;
    BookDownloadCounters(door);
  });
  for (const DszLogEntry& entry : entries) {
    if (entry.direction == DszDirection::kFailed) continue;
    ++door.transfer.SentCount;
    const bool sent = entry.direction == DszDirection::kSent;
    if (!sent) ++booking.received;
    try {
      const TransferredFile file{
          sent ? ResultLogFilePath(door, entry.path) : ReceivedFilePath(door, entry.path),
          NumberText(entry.size), static_cast<int64_t>(entry.size / 1024)};
      if (sent) {
        AccountDownload(door, file);
      } else {
        ProcessUpload(door, file, &journal);
      }
    } catch (const std::exception&) {
      if (!booking.firstError) booking.firstError = std::current_exception();
    }
  }
  journal.KeepTheRestForSysop();
  door.transfer.BatchOfCounters = false;
  try {
    BookDownloadCounters(door);
  } catch (const std::exception&) {
    if (!booking.firstError) booking.firstError = std::current_exception();
  }
  return booking;
}

void ReadResultLog(TransferSession& door) {
  LogBooking booking;
  {
    // Every line is booked even when the line dropped during the transfer: what reached
    // the caller counts.
    CarrierWatchPause bookkeeping(door);
    booking = BookResultLog(door);
  }
  if (booking.firstError) std::rethrow_exception(booking.firstError);
  if (door.transfer.SentCount <= 0) FileNotSent(door);
}

}  // namespace morva
