#pragma once
// The Door record: everything one door session knows, in one place, and the platform
// pieces it talks through. One Door exists per run; tests build a fresh one per case.
// Operations are free functions taking `Door&` (console.h, guard.h, leave.h, ...). The
// values keep the names the door's screens and files use (`TimeLeft`, `UserTodayK`).
//
// Later parts of the door add their own plain structs here (area lists, tag list,
// protocols, lister state): add a member, keep it a plain struct with defaults.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "door/session/command_line.h"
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
};

// The console's own bookkeeping (console.cpp). During output the input alert says when
// the watched devices have something; CharsSinceInputCheck counts characters to the next
// poll of devices that give no alert, ChecksSinceFullLook such polls to the next look at
// both devices (a dead line and a lone Esc give no alert). A local key read while a pause
// was cut short is given out next.
struct ConsoleState {
  int64_t CharsSinceInputCheck = 0;
  int64_t ChecksSinceFullLook = 0;
  // True after a character was taken from the link: more of what the link read with it may
  // be waiting inside the link, where polling its fd does not see it.
  bool LinkInputBuffered = false;
  std::chrono::steady_clock::time_point LastRefresh{};
  // Local keys read but not yet given out, oldest first: the key that cut a pause short,
  // and keys typed while text without stop keys was sent (type-ahead). The next looks for
  // a key take them before the keyboard.
  std::deque<std::string> PendingLocalKeys;
  // True after the keyboard's fd was readable without giving a key (the start of an
  // escape sequence, or a lone Esc): the next wait is kept short so that it resolves.
  bool LocalKeyPending = false;
};

// ---- start-up, areas, protocols, main menu (startup.h, main_menu.h, leave.h) -------------

// An area of the accessible-area list: one the caller may use (flag and security passed).
struct AccessibleArea {
  std::string DlPath;  // upper-cased, ends in "\"
  std::string AreaName;
  std::string AreaSecurity;  // decimal text without blanks
  std::string AreaFlag;
  std::string FreeArea;
  std::string UlPath;  // upper-cased, ends in "\"
  std::string FilesBbsPath;
  std::string GlobalSearch;
};

// An area of the all-area list (every area of the table).
struct AllArea {
  std::string DlPath;  // right-trimmed, ends in "\", case kept
  std::string FilesBbsPath;
  std::string GlobalSearch;
};

struct AreaLists {
  // The areas this caller may use, in table order; area n is Accessible[n - 1].
  std::vector<AccessibleArea> Accessible;
  // Download directories to search: the accessible areas, plus one when TapeSupport is
  // "E", whose download path is TapeDlPath (searched like an area, never shown in menus).
  int64_t DownloadDirCount = 0;
  std::string TapeDlPath;
  // Every area of the table, in table order.
  std::vector<AllArea> All;
};

// The current protocol: the one every download and upload uses.
struct CurrentProtocol {
  int64_t Number = 0;  // 1-based; 0 while the table has no protocols
  std::string DownloadCommand;
  std::string UploadCommand;
  int64_t FilesAllowed = 0;
  std::string ResultType;
  std::string Name;
  float Efficiency = 0.0f;  // percent x 0.01
};

// Main-menu state and marks that other parts set for it.
struct MenuState {
  // Downloads per upload (or K per K), recomputed at every menu entry.
  float CurrentRatio = 0.0f;
  // Set by the tape restore of the download request: temp.lst names files restored into
  // TapeDir, deleted again at the next main-menu entry.
  bool TapeFilesRestored = false;
  // The caller asked for the sound alarm at the download request (the logoff countdown
  // then rings after each dot).
  bool SoundAlarm = false;
};

// ---- file areas: area menu, listing, tag list, lister (door/areas) ----------------------

class DosFile;
struct Door;
struct NewFilesScanState;  // door/areas/new_files_state.h

// The area menu's session values.
struct AreaMenuState {
  int64_t CurrentArea = 0;  // the area chosen last, 1..N (0 before the first choice)
  bool MaintMode = false;   // sysop maintenance mode, switched by "!" in the area menu
  bool MoveMode = false;    // the next area chosen is the target of a move of tagged files
  int64_t LastCallKey = 0;  // the caller's last call as a date key (DateKey)
};

// One tagged file.
struct TagEntry {
  std::string Path;   // the area's download directory + the 12-character name field as shown
  uint32_t Size = 0;  // bytes, as the listing showed them
  // Maintenance mode only: the name field without its trailing blanks and the download
  // directory the file was tagged in.
  std::string MoveName;
  std::string MoveSource;
};

inline constexpr int kMaxTags = 30;

// The session's tag list. Entries 1..TagCount are live (Entries[0..TagCount - 1]); where
// only the count is lowered, the entries behind it stay in memory.
struct TagList {
  std::array<TagEntry, kMaxTags> Entries{};
  int64_t TagCount = 0;
  int64_t TagK = 0;        // the live entries' sizes, each divided by 1024, added up
  int64_t TagMinutes = 0;  // estimated download minutes for TagK
};

// The lister's state between pages, and the file list being read.
struct ListerState {
  int64_t PageLines = 0;      // rows sent on the current page; the lister runs at 22
  int64_t CursorRow = 1;      // screen row of the lister's cursor, 1..22
  bool NewFilesMode = false;  // on while the new-files scan runs
  // The file list a listing or scan is reading, so that a command leaving the listing can
  // close it first (CloseAreaFiles); null when none is open.
  DosFile* OpenList = nullptr;
  // The new-files scan's state while the scan runs; null otherwise.
  NewFilesScanState* NewFilesScan = nullptr;
};

// Commands the lister hands on to other parts of the door. Each is entered after the
// file list was closed and ends by going somewhere (a control signal); an empty one, or
// one that returns, goes on where the lister would after it (see door/areas/lister.h).
struct AreaCommands {
  std::function<void(Door&)> Download;         // "D": the download request
  std::function<void(Door&)> Upload;           // "U": the upload request
  std::function<void(Door&)> VirusCheck;       // "V": the caller's virus check
  std::function<void(Door&)> MoveTags;         // maintenance "M": choose the target area
  std::function<void(Door&)> MoveIntoArea;     // the area chosen while MoveMode is set
  std::function<void(Door&)> EditDescription;  // maintenance "E"
  std::function<void(Door&)> KillFile;         // maintenance "K"
  std::function<void(Door&)> SortList;         // maintenance "S"
  std::function<void(Door&)> DateStamp;        // maintenance "D"
};

// ---- transfers: protocol choice, downloads, drivers, accounting (door/transfers) --------

class CommandInterpreter;

// One file a transfer moved, as the accounting (downloads) or the upload processing
// (received files) books it.
struct TransferredFile {
  std::string Path;      // DOS form; for a batch judged as a whole, "@" + the list file
  std::string SizeText;  // decimal bytes as logged
  int64_t Kilobytes = 0;
};

// State of the transfer in progress and the hooks the transfers meet other parts through.
struct TransferState {
  // The command interpreter external programs run through; null means the system's.
  CommandInterpreter* Interpreter = nullptr;
  // Files counted as transferred in this transfer, and whether "Updating Download
  // Counters..." is still to be shown in it.
  int64_t SentCount = 0;
  bool UpdatingNotice = false;
  // The upload directory of the current request (set by the upload request); where a bare
  // name in a result log that no area holds is looked for. Empty: UploadDir.
  std::string UploadDirectory;
  // The upload processing of a file received during a result-log transfer; empty until
  // uploads are part of the door (the file is then counted, and left where it is).
  std::function<void(Door&, const TransferredFile&)> ProcessUpload;
};

struct Door {
  // A bell written to the local screen sounds on the local console.
  Door(Link& link_, LocalConsole& local_, Clock& clock_)
      : link(link_), local(local_), clock(clock_), ansi(local_.Screen()) {
    ansi.SetBeep([this] { local.Beep(800, 100); });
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
  AreaCommands areaCommands;

  // Transfers (door/transfers).
  TransferState transfer;
};

}  // namespace morva
