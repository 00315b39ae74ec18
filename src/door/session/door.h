#pragma once
// The Door record: everything one door session knows, in one place, and the platform
// pieces it talks through. One Door exists per run; tests build a fresh one per case.
// Operations are free functions taking `Door&` (console.h, guard.h, leave.h, ...). The
// values keep the names the door's screens and files use (`TimeLeft`, `UserTodayK`).
//
// The session's own values are declared here. Each other part of the door declares its
// part in a header of its own, named after its owner (area_state.h for door/areas,
// transfer_state.h for door/transfers, menu_state.h for the main menu), kept beside this
// one so that the record can hold every part by value without including upwards. The
// commands one part reaches in another through the top are in the command table
// (door_commands.h), never in the state. A part adds a member to its own plain struct,
// with a default.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "door/session/area_state.h"
#include "door/session/command_line.h"
#include "door/session/door_commands.h"
#include "door/session/menu_state.h"
#include "door/session/transfer_state.h"
#include "formats/bbs_files.h"
#include "formats/config_file.h"
#include "formats/protocol_table.h"
#include "platform/screen/ansi_sys.h"
#include "platform/screen/local_console.h"

namespace morva {

class Clock;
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

  // The user record as read (644 bytes) and whether it was read; LeaveDoor writes it
  // back only when it was.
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

// The session guard's own state (guard.cpp).
struct GuardState {
  // True from start-up until the two-minute warning has been given; nothing re-arms it.
  bool TwoMinuteWarningArmed = true;
  // The minutes left last written on the status line.
  int64_t ShownMinutesLeft = 0;
  // A continuous count of seconds that does not fall back at midnight: the seconds of
  // the day when first read, then growing by every later reading's difference (a day
  // added when the clock passed midnight). Idle time is measured on it.
  double ContinuousSeconds = 0.0;
  double LastSecondsOfDay = -1.0;  // the clock's seconds since midnight at the last reading
  // True while the sysop chat runs (Alt-C inside the chat starts no second chat).
  bool InChat = false;
  // True while the status lines are on the local screen: the minutes left are written
  // into row 24 only then (not before start-up has drawn them, nor after the sysop's
  // shell has cleared them).
  bool StatusLinesShown = false;
};

// The console's own bookkeeping (console.cpp): when output last looked at both devices
// and repainted the local terminal, which devices hold keys a poll of their fds does not
// see, and local keys kept for the next read (a key that cut a pause short is given out
// next).
struct ConsoleState {
  // When the last full look at both devices and the last repaint of the local terminal
  // were made, by Clock::SteadyMs.
  int64_t LastFullLookMs = 0;
  int64_t LastRefreshMs = 0;
  // True after a key was taken from the link, or from the local console: more of what the
  // device read with it may be waiting inside it, where polling its fd does not see it.
  bool LinkInputBuffered = false;
  bool LocalInputBuffered = false;
  // Local keys read but not yet given out, oldest first: the key that cut a pause short,
  // and keys typed while text without stop keys was sent (type-ahead). The next looks for
  // a key take them before the keyboard.
  std::deque<std::string> PendingLocalKeys;
  // True after the keyboard's fd was readable without giving a key (the start of an
  // escape sequence, or a lone Esc): the next wait is kept short so that it resolves.
  bool LocalKeyPending = false;
  // True when the local console showed a terminal as the door started. In a local session
  // that terminal is the caller's: when it goes away, the caller has gone (console.h,
  // LocalTerminalLost).
  bool LocalTerminalAtStart = false;
};

struct Door {
  // A bell written to the local screen sounds on the local console.
  Door(Link& link_, LocalConsole& local_, Clock& clock_)
      : link(link_), local(local_), clock(clock_), ansi(local_.Screen()) {
    ansi.SetBeep([this] { local.Beep(800, 100); });
    // A line feed on the last row of the text window scrolls rows 1 to 23 only and leaves
    // the cursor at the start of row 23.
    ansi.SetBottomLineFeedReturns(true);
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // The platform pieces. The door does not own them.
  Link& link;
  LocalConsole& local;
  Clock& clock;
  // The local screen's character output (ANSI.SYS over the teletype) onto local.Screen().
  AnsiSys ansi;

  DoorSettings settings;
  SessionValues session;
  UserRecordFields user;
  ColorValues colors;
  GuardState guard;
  ConsoleState console;

  // Start-up, areas, protocols and the main menu.
  DoorFileNames files;              // named on the command line
  std::vector<Protocol> protocols;  // the protocol table in file order; protocol n is [n - 1]
  CurrentProtocol protocol;
  AreaLists areas;
  MenuState menu;

  // File areas (door/areas).
  AreaMenuState areaMenu;
  TagList tags;
  ListerState lister;

  // Transfers (door/transfers).
  TransferState transfer;

  // The command table, filled by the top of the door at start-up.
  DoorCommands commands;
};

}  // namespace morva
