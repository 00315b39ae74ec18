#include "door/app/startup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "door/areas/maintenance.h"
#include "door/session/console.h"
#include "door/session/guard.h"
#include "door/session/leave.h"
#include "door/transfers/protocol_choice.h"
#include "door/transfers/upload_processing.h"
#include "formats/area_table.h"
#include "formats/bbs_files.h"
#include "formats/caller_store.h"
#include "formats/config_file.h"
#include "formats/drop_files.h"
#include "formats/protocol_table.h"
#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/link/link.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "platform/os/diagnostics.h"
#include "platform/screen/local_console.h"

namespace morva {

namespace {

constexpr uint8_t kHoursExemptBit = 0x20;  // bit 5 of UserAttrib

std::string Environment(const DoorArguments& arguments, std::string_view name) {
  return arguments.environment ? arguments.environment(name) : GetEnvironment(name);
}

// The failure with its reason, for the sysop: the journal and standard error, or where
// `arguments` says. Standard error on the caller's line gets the message alone, since the
// reason names host paths.
void Report(const DoorArguments& arguments, std::string_view text, std::string_view message) {
  if (arguments.report) {
    arguments.report(text);
  } else {
    Diagnose(text, message);
  }
}

// The failure path: the message (exactly as given, line ends included), Crlf, Pause,
// LeaveDoor. A headless sysop learns the message and its reason from the report. Nobody
// could answer the pause of a headless door that is not yet talking to the caller, so
// that pause is not waited out.
[[noreturn]] void Fail(Door& door, const DoorArguments& arguments, const std::string& text,
                       std::string_view message, std::string_view reason,
                       bool reportAlways = false) {
  if (reportAlways || !door.local.Present()) {
    std::string line = "morva: " + std::string(message);
    if (!reason.empty()) line += " (" + std::string(reason) + ")";
    Report(arguments, line, message);
  }
  SendText(door, text);
  SendText(door, Crlf);
  if (door.session.RemoteMode || door.local.Present()) Pause(door);
  LeaveDoor(door);
}

[[noreturn]] void Fail(Door& door, const DoorArguments& arguments, std::string_view message,
                       std::string_view reason) {
  Fail(door, arguments, std::string(message), message, reason);
}

// A failure whose reason the sysop needs even with a local screen, which shows only the
// message: a bad drop file (the reason names the file and the line), a caller store that
// cannot be used.
[[noreturn]] void FailReported(Door& door, const DoorArguments& arguments, const std::string& text,
                               std::string_view message, std::string_view reason) {
  Fail(door, arguments, text, message, reason, true);
}

// A DOS directory as the area lists hold it: "/" taken as "\", a trailing "\" added.
std::string AreaDirectory(std::string_view path) {
  return WithTrailingBackslash(CanonicalDosPath(path));
}

// True when the caller may use an area with this flag: "XX" (in any case) needs none.
bool CallerHoldsAreaFlag(const Door& door, const std::string& areaFlag) {
  const std::string flag = UpperAscii(areaFlag);
  return flag == "XX" || HasUserFlag(door.user.UserFlags, flag);
}

void LoadAreaLists(Door& door) {
  AreaLists lists;
  for (const AreaEntry& area : ReadAreaTableForDoor(kAreaTableName)) {
    if (!CallerHoldsAreaFlag(door, area.AreaFlag)) continue;
    if (door.session.SecurityLevel < area.AreaSecurity) continue;
    lists.Accessible.push_back(AccessibleArea{AreaDirectory(UpperAscii(area.DlPath)), area.AreaName,
                                              NumberText(area.AreaSecurity), area.AreaFlag,
                                              area.FreeArea, AreaDirectory(UpperAscii(area.UlPath)),
                                              area.FilesBbsPath, area.GlobalSearch});
  }
  lists.DownloadDirCount = static_cast<int64_t>(lists.Accessible.size());
  if (door.settings.TapeSupport == "E") {
    ++lists.DownloadDirCount;
    lists.TapeDlPath = door.settings.TapeDir;
  }
  for (const AreaEntry& area : ReadAreaTableForDoor(kAreaTableName)) {
    lists.All.push_back(
        AllArea{AreaDirectory(RightTrim(area.DlPath)), area.FilesBbsPath, area.GlobalSearch});
  }
  door.areas = std::move(lists);
}

// The BBS home directory's default.mv: "RA" for Remote Access, "QUICK" for QuickBBS.
std::string DefaultProtocolFile(const Door& door, const DoorArguments& arguments) {
  const char* variable = door.settings.Type == BbsType::kRemoteAccess ? "RA" : "QUICK";
  std::string home = RightTrim(Environment(arguments, variable));
  if (home.empty()) return "default.mv";
  return WithTrailingBackslash(home) + "default.mv";
}

bool RatioExemptFor(const Door& door) {
  const std::string& flag = door.settings.RatioExemptFlag;
  return flag.empty() || flag == "XX" || HasUserFlag(door.user.UserFlags, flag);
}

// The start-up steps. Each either does its part or ends the door the failure way (Fail).
// Only the errors of what a step reads (the file readers' own and DosError) are its
// failure; any other error is no bad file and goes to the caller of StartDoor as it is.

// 3. The configuration.
void ReadConfiguration(Door& door, const DoorArguments& arguments) {
  try {
    door.settings = ReadDoorConfig(door.files.ConfigFile);
  } catch (const ConfigFileError& e) {
    Fail(door, arguments, std::string(kConfigFailure) + Crlf, kConfigFailure, e.what());
  } catch (const DosError& e) {
    Fail(door, arguments, std::string(kConfigFailure) + Crlf, kConfigFailure, e.what());
  }
}

// The drop file a session reads: /D's, else BbsPath + "dorinfo" + NodeNumber + ".def".
std::string DropFileFor(const DoorFileNames& files, const DoorSettings& settings) {
  return files.DropFile.empty() ? DropFilePath(settings) : files.DropFile;
}

// 4. The drop file. A missing one has its own message; any other fault is the
// configuration's, its reason (naming the file and the line) reported to the sysop.
DropFileValues ReadCallerFromDropFile(Door& door, const DoorArguments& arguments) {
  SessionValues& s = door.session;
  const std::string path = DropFileFor(door.files, door.settings);
  DropFileValues values;
  try {
    values = ReadDropFileValues(path);
  } catch (const DropFileError& e) {
    if (e.kind() == DropFileError::Kind::kMissing) {
      Fail(door, arguments, kDropFileFailure, e.what());
    }
    FailReported(door, arguments, std::string(kConfigFailure) + Crlf, kConfigFailure, e.what());
  } catch (const DosError& e) {
    FailReported(door, arguments, std::string(kConfigFailure) + Crlf, kConfigFailure, e.what());
  }
  s.DorinfoBbsName = values.DorinfoBbsName;
  s.ComPort = values.ComPort;
  s.ConnectBaud = values.ConnectBaud;
  s.CallerName = values.CallerName;
  s.GraphicsMode = values.GraphicsMode;
  s.SecurityLevel = values.SecurityLevel;
  // The programs the door runs for the caller inherit the caller's level: the archive
  // viewer shows only the areas it opens.
  setenv("MORVA_CALLER_SECURITY", std::to_string(s.SecurityLevel).c_str(), 1);
  s.TimeAllowed = values.TimeAllowed;
  // A DOOR.SYS or DOOR32.SYS names the node; /N still wins.
  if (!door.files.Node && values.NodeNumber) door.settings.NodeNumber = *values.NodeNumber;
  // The BBS's user record, where it keeps one, stands beside the drop file.
  s.UserRecordFile = UserRecordPath(DosDirectoryPart(path));
  SetStartupColorValues(door);
  return values;
}

// 5. The minute, drive and directory of the start.
void NoteTheStart(Door& door, const DoorArguments& arguments) {
  SessionValues& s = door.session;
  try {
    const double seconds = std::nearbyint(door.clock.SecondsSinceMidnight());
    s.StartMinute = static_cast<int64_t>(seconds) / 60;
    s.StartDrive = CurrentDosDrive();
    s.StartDir = CurrentDosDirectory();
    s.TimeLeft = MinutesLeft(door);
  } catch (const DosError& e) {
    Fail(door, arguments, std::string(kConfigFailure) + Crlf, kConfigFailure, e.what());
  }
}

// 6. The protocol drivers' result log.
void FindResultLog(Door& door, const DoorArguments& arguments) {
  door.session.DszLogPath = Environment(arguments, "DSZLOG");
  if (door.session.DszLogPath.empty()) {
    Fail(door, arguments, Crlf + std::string(kDszLogFailure), kDszLogFailure,
         "set DSZLOG to the file the protocol drivers write their results to");
  }
}

// The caller's record kept by the door, for a BBS that keeps none: the counters from the
// store, what the drop file gives winning; the daily limit from /K, else the drop file's,
// else none.
void TakeCallerFromStore(Door& door, const DoorArguments& arguments, const DropFileValues& drop) {
  SessionValues& s = door.session;
  CallerStoreRecord record;
  try {
    const std::string journalSetting = Environment(arguments, "MORVA_CALLERS_JOURNAL");
    const std::optional<CallerStoreJournal> journal = ParseCallerStoreJournal(journalSetting);
    if (!journal) {
      FailReported(door, arguments, std::string(kCallerStoreFailure), kCallerStoreFailure,
                   "MORVA_CALLERS_JOURNAL is \"" + journalSetting + "\": use wal or rollback");
    }
    CallerStore::Options options;
    options.journal = *journal;
    door.callers.emplace(CallerStore::Open(kCallerStoreName, options));
    record = door.callers->Find(s.CallerName);
  } catch (const CallerStoreError& e) {
    door.callers.reset();
    FailReported(door, arguments, std::string(kCallerStoreFailure), kCallerStoreFailure, e.what());
  }
  UserRecordFields& u = door.user;
  u = UserRecordFields{};
  u.UserUploads = drop.UserUploads.value_or(record.Uploads);
  u.UserDownloads = drop.UserDownloads.value_or(record.Downloads);
  u.UserUpK = drop.UserUpK.value_or(record.UpK);
  u.UserDownK = drop.UserDownK.value_or(record.DownK);
  u.UserTodayK = drop.UserTodayK.value_or(TodayKOn(record, s.Today));
  u.UserLastDate = s.Today;  // the counts above are today's
  u.UserDownloadLimit =
      door.files.DailyLimitK.value_or(drop.UserDownloadLimit.value_or(kNoDailyLimitK));
  s.DailyKLeft = u.UserDownloadLimit - u.UserTodayK;
}

// 7. The user record, and what follows from it: today, default.mv, the daily allowance.
// Without a user record beside the drop file the door's own record of the caller serves.
void ReadUserRecord(Door& door, const DoorArguments& arguments, const DropFileValues& drop) {
  SessionValues& s = door.session;
  s.Today = TodayText(door.clock.Now());
  bool keptByTheBbs = true;
  try {
    keptByTheBbs = FileExists(s.UserRecordFile);
  } catch (const DosError& e) {
    Fail(door, arguments, kUserRecordFailure, e.what());
  }
  if (keptByTheBbs) {
    try {
      std::string image = ReadUserRecordImage(s.UserRecordFile);
      door.user = DecodeUserRecord(image);
      s.UserRecordImage = std::move(image);
      s.UserRecordRead = true;
    } catch (const UserRecordError& e) {
      Fail(door, arguments, kUserRecordFailure, e.what());
    } catch (const DosError& e) {
      Fail(door, arguments, kUserRecordFailure, e.what());
    }
    s.DailyKLeft = door.files.DailyLimitK.value_or(door.user.UserDownloadLimit);
    if (UserDateInTodayForm(door.user.UserLastDate) == s.Today) {
      s.DailyKLeft -= door.user.UserTodayK;
    }
  } else {
    TakeCallerFromStore(door, arguments, drop);
  }
  s.DefaultProtocolFile = DefaultProtocolFile(door, arguments);
}

// 8. Local or remote; the line. A line that cannot be prepared carries nothing: the
// message stays local.
void PrepareTheLine(Door& door, const DoorArguments& arguments) {
  SessionValues& s = door.session;
  s.RemoteMode = s.ConnectBaud != 0;
  if (!s.RemoteMode) {
    s.ConnectBaud = 2400;
    return;
  }
  try {
    InitPort(door);
  } catch (const LinkError& e) {
    s.RemoteMode = false;
    Fail(door, arguments, kUserRecordFailure, e.what());
  } catch (const DosError& e) {
    s.RemoteMode = false;
    Fail(door, arguments, kUserRecordFailure, e.what());
  }
}

// 9. The protocol table; protocol 1 is current.
void LoadProtocols(Door& door, const DoorArguments& arguments) {
  try {
    door.protocols = LoadProtocolTable(door.files.ProtocolFile, door.session.ConnectBaud);
    door.protocol = CurrentProtocol{};
    SetCurrentProtocol(door, 1);
  } catch (const DosError& e) {
    Fail(door, arguments, kProtocolFailure, e.what());
  }
}

// 12, 13. The two area lists.
void LoadAreas(Door& door, const DoorArguments& arguments) {
  try {
    LoadAreaLists(door);
  } catch (const DosError& e) {
    Fail(door, arguments, kAreaTableFailure, e.what());
  }
}

}  // namespace

void StartDoor(Door& door, const DoorArguments& arguments) {
  // 1. The local screen is the console's TextScreen, read back by row and column wherever
  //    the door needs it. The two-minute warning is armed (the guard starts so).
  NoteLocalTerminalAtStart(door);
  // 2. The command tail.
  door.files = DoorFilesFromArguments(arguments.words);
  if (!door.files.SwitchProblem.empty()) {
    Fail(door, arguments, std::string(kConfigFailure) + Crlf, kConfigFailure,
         door.files.SwitchProblem);
  }
  ReadConfiguration(door, arguments);
  if (door.files.Node) door.settings.NodeNumber = *door.files.Node;
  const DropFileValues drop = ReadCallerFromDropFile(door, arguments);
  NoteTheStart(door, arguments);
  FindResultLog(door, arguments);
  ReadUserRecord(door, arguments, drop);
  PrepareTheLine(door, arguments);
  // A lost line is acted on from here on, not only from the main menu: a caller who drops
  // at a start-up question hands the node back at once (the record is held now).
  door.session.CarrierWatch = true;
  LoadProtocols(door, arguments);
  // 10. Exemptions.
  door.session.HoursExempt = (door.user.UserAttrib & kHoursExemptBit) != 0;
  door.session.RatioExempt = RatioExemptFor(door);
  // 11. A stale result log would be taken for the next transfer's; one that cannot be
  //     deleted is no reason not to start.
  try {
    DeleteFile(door.session.DszLogPath);
  } catch (const DosError&) {
  }
  LoadAreas(door, arguments);
  // A sysop's move killed on the way is finished or rolled back before anyone lists.
  FinishInterruptedMoves(door);
  // 14. From here on the session error trap takes every run-time error.
  door.session.LogDate = LogDateText(door.clock.Now());
  // What a killed door left of an upload goes to the sysop's check directory; a failure
  // here is no reason not to start.
  try {
    RecoverInterruptedUploads(door);
  } catch (const DosError&) {
  }
}

void FinishStartup(Door& door) {
  // 15.
  DrawStatusLines(door);
  ClearScreen(door);

  // 16. Minimum speed (a local session counts as 2400).
  const SessionValues& s = door.session;
  if (!s.RatioExempt && door.settings.MinBaud > s.ConnectBaud) {
    SendText(door, Crlf + "Sorry, minimum baud rate for transfers is" +
                       NumberWithLeadingBlank(door.settings.MinBaud) + " baud" + Crlf);
    Pause(door);
    ReturnToBbs(door);
  }

  // 17.
  SettleCallerProtocol(door);
}

void SettleCallerProtocol(Door& door) {
  // Protocol 1 is current since the table was loaded: the stored choice replaces it, or
  // the caller is asked.
  RestoreProtocolChoice(door);
}

SessionPeek PeekSession(const std::vector<std::string>& words) {
  SessionPeek peek;
  try {
    const DoorFileNames files = DoorFilesFromArguments(words);
    if (!files.SwitchProblem.empty()) return peek;
    DoorSettings settings = ReadDoorConfig(files.ConfigFile);
    if (files.Node) settings.NodeNumber = *files.Node;
    const DropFileValues values = ReadDropFileValues(DropFileFor(files, settings));
    peek.known = true;
    peek.remote = values.ConnectBaud != 0;
    if (values.Comm && values.CommHandle && peek.remote) {
      peek.handle = static_cast<int>(*values.CommHandle);
      peek.line = *values.Comm == CommType::kSerial ? SessionPeek::Line::kSerialHandle
                                                    : SessionPeek::Line::kTelnetHandle;
    }
  } catch (const std::exception&) {
    return SessionPeek{};
  }
  return peek;
}

}  // namespace morva
