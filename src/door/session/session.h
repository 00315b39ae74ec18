#pragma once
// The session part of the door's state: the platform pieces the door talks through, the
// settings, the session values, the user record, the colours and the file names named on
// the command line; everything every other part of the door uses. The parts above add
// their own state to it, each in its own folder (door/areas/area_session.h,
// door/transfers/transfer_session.h), and the top of the door holds them all
// (door/app/door.h). One exists per run; tests build a fresh one per case.
//
// Operations are free functions taking the part they use (console.h, guard.h, leave.h,
// ...). The values keep the names the door's screens and files use (`TimeLeft`,
// `UserTodayK`). The console's and the guard's own counters are theirs alone: the session
// holds them without knowing what is in them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "door/session/command_line.h"
#include "formats/bbs_files.h"
#include "formats/caller_store.h"
#include "formats/config_file.h"
#include "platform/screen/ansi_sys.h"
#include "platform/screen/local_console.h"

namespace morva {

class Clock;
class CommandInterpreter;
class Link;

// The session values filled at start-up and shared by every part of the door.
struct SessionValues {
  std::string DorinfoBbsName;
  int64_t ComPort = 0;
  int64_t ConnectBaud = 0;  // 32-bit; a local session counts as 2400
  bool RemoteMode = false;  // false: local session, the link is never touched
  std::string CallerName;
  std::string GraphicsMode = "0";  // "0" plain text, "1" ANSI, "3" taken as ANSI at the menu
  int64_t SecurityLevel = 0;
  int64_t TimeAllowed = 0;  // minutes the BBS grants (32-bit); the sysop keys change it
  int64_t StartMinute = 0;  // minute of the day at start-up
  int64_t TimeLeft = 0;     // minutes left when last computed (GetKey keeps it)
  std::string StartDrive;   // "C:"
  std::string StartDir;     // "\BBS\DOOR", without the drive
  std::string DszLogPath;
  std::string Today;    // mm-dd-yy
  std::string LogDate;  // dd-Mon-yy
  int64_t DailyKLeft = 0;
  bool RatioExempt = false;
  bool HoursExempt = false;
  // Set when the main menu is first entered; until then a lost carrier is not acted on.
  bool CarrierWatch = false;
  std::string DefaultProtocolFile = "default.mv";

  // The shared answer: the key or line a menu or prompt received.
  std::string Answer;
  // The keys that may cut a menu display short.
  std::string HotKeySet;

  // The user record file (EXITINFO.BBS beside the drop file), the record as read (644
  // bytes) and whether it was read; LeaveDoor writes it back only when it was. Where the
  // BBS keeps none, the door's own record of the caller (Session::callers) serves instead
  // and nothing is written back.
  std::string UserRecordFile;
  std::string UserRecordImage;
  bool UserRecordRead = false;
};

// The colour values: ANSI sequences for ANSI callers, empty texts for the others, so one
// output path serves both (SetColorValues in console.h fills them).
struct ColorValues {
  std::string ColorBlack, ColorRed, ColorGreen, ColorBrown, ColorBlue, ColorMagenta, ColorCyan,
      ColorGrey;
  std::string ColorDarkGrey, ColorBrightRed, ColorBrightGreen, ColorYellow, ColorBrightBlue,
      ColorBrightMagenta, ColorBrightCyan, ColorWhite;
  std::string ColorHighlight, ColorBlinkRed, ColorReset;
  std::string BackBlack, BackRed, BackGreen, BackBrown, BackBlue, BackMagenta, BackCyan, BackWhite;
  // ".ans" for ANSI callers (set with the colours), empty otherwise.
  std::string AnsiExt;
};

// The console's own bookkeeping (console.cpp) and the session guard's (guard.cpp).
struct ConsoleState;
struct GuardState;
struct ConsoleStateDeleter {
  void operator()(ConsoleState* state) const;
};
struct GuardStateDeleter {
  void operator()(GuardState* state) const;
};
std::unique_ptr<ConsoleState, ConsoleStateDeleter> MakeConsoleState();
std::unique_ptr<GuardState, GuardStateDeleter> MakeGuardState();

struct Session {
  // A bell written to the local screen sounds on the local console.
  Session(Link& link_, LocalConsole& local_, Clock& clock_, CommandInterpreter& interpreter_)
      : link(link_),
        local(local_),
        clock(clock_),
        interpreter(interpreter_),
        ansi(local_.Screen()),
        console(MakeConsoleState()),
        guard(MakeGuardState()) {
    ansi.SetBeep([this] { local.Beep(800, 100); });
    // A line feed on the last row of the text window scrolls rows 1 to 23 only and leaves
    // the cursor at the start of row 23.
    ansi.SetBottomLineFeedReturns(true);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The platform pieces. The door does not own them.
  Link& link;
  LocalConsole& local;
  Clock& clock;
  // What external programs run through (external.h): the system's shell, or a test's.
  CommandInterpreter& interpreter;
  // The local screen's character output (ANSI.SYS over the teletype) onto local.Screen().
  AnsiSys ansi;

  DoorSettings settings;
  SessionValues session;
  UserRecordFields user;
  ColorValues colors;
  DoorFileNames files;  // named on the command line
  // The door's record of its callers, open for the session where the BBS keeps no user
  // record (door/session/caller_record.h books into it).
  std::optional<CallerStore> callers;

  std::unique_ptr<ConsoleState, ConsoleStateDeleter> console;
  std::unique_ptr<GuardState, GuardStateDeleter> guard;
};

}  // namespace morva
