#include "door/app/main_menu.h"

#include <optional>

#include "door/app/statistics.h"
#include "door/areas/file_searches.h"
#include "door/areas/new_files_scan.h"
#include "door/session/console.h"
#include "door/session/external.h"
#include "door/session/guard.h"
#include "door/session/leave.h"
#include "door/transfers/download_request.h"
#include "door/transfers/protocol_choice.h"
#include "door/transfers/tape_restore.h"
#include "door/transfers/upload_request.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

constexpr int kHelpPageLines = 22;

void SendMenuPrompt(Door& door) {
  const ColorValues& c = door.colors;
  SendText(door, c.ColorCyan + "[" + c.ColorBrightCyan +
                     "Time Left:" + NumberWithLeadingBlank(door.session.TimeLeft) + c.ColorCyan +
                     "]" + c.ColorBrightCyan + " Choice " + c.ColorCyan + ">");
}

// Where a menu key leads (the menu itself included), or nothing when it is not a menu
// command at all.
std::optional<Place> DispatchMenuKey(Door& door, ListerTransfers& transfers,
                                     const std::string& key) {
  if (key.size() != 1) return std::nullopt;
  switch (key[0]) {
    case 'H':
      ShowHelp(door);
      return Place::kMainMenu;
    case 'V':
      RunZipViewer(door);
      return Place::kMainMenu;
    case 'R':
      ReturnToBbs(door);  // ends the session: does not return
    case 'Y':
      ShowCallerStatistics(door);
      return Place::kMainMenu;
    case 'G':
      if (door.settings.LogoffAllowed != "E") return std::nullopt;
      Goodbye(door);  // ends the session: does not return
    case 'T':
      if (!ToggleColor(door)) return std::nullopt;
      return Place::kMainMenu;
    case 'L':
      return Place::kAreaMenu;
    case 'C':
      ChooseProtocol(door);
      return Place::kMainMenu;
    case 'D':
      return DownloadFiles(door, door.menu.CurrentRatio);
    case 'S':
      SearchFileNames(door);
      return Place::kMainMenu;
    case 'K':
      SearchText(door);
      return Place::kMainMenu;
    case 'N':
      return ScanNewFiles(door, transfers, door.menu.CurrentRatio);
    case 'U':
      return UploadFromMainMenu(door);
    default:
      return std::nullopt;
  }
}

}  // namespace

void SetUpMenuColors(Session& door) {
  if (door.session.GraphicsMode == "3") door.session.GraphicsMode = "1";
  SetColorValues(door);
}

Place MainMenuLoop(Door& door, ListerTransfers& transfers) {
  SessionValues& s = door.session;
  for (;;) {
    s.CarrierWatch = true;
    if (door.transfer.TapeFilesRestored) RemoveRestoredFiles(door);
    door.menu.CurrentRatio = ComputeCurrentRatio(door);
    s.HotKeySet = door.settings.HotKeys == "E" ? "DUVRGHTCSYLNK" : "";
    ClearScreen(door);
    // A key left over from the last command must not be taken for a new one when there
    // is no menu screen to show (ShowTextFile then leaves Answer as it was).
    s.Answer.clear();
    ShowTextFile(door, "morva");
    if (s.Answer.empty()) {
      SendMenuPrompt(door);
      s.Answer = GetKey(door);
    }
    for (;;) {
      s.Answer = UpperAscii(s.Answer);
      if (s.Answer.empty() || s.Answer == "\r") break;
      if (const std::optional<Place> next = DispatchMenuKey(door, transfers, s.Answer)) {
        if (*next != Place::kMainMenu) return *next;
        break;
      }
      // Not a command: wait silently for another key, without showing the menu again.
      s.Answer.clear();
      s.Answer = GetKey(door);
    }
  }
}

void ShowHelp(Session& door) {
  const ColorValues& c = door.colors;
  if (!FileExists("HELP.MV")) return;
  ClearScreen(door);
  DosFile file = DosFile::Open("Help.mv", OpenMode::kInput, ShareMode::kShared);
  std::string line;
  int shown = 0;
  while (file.ReadLine(line)) {
    SendText(door, c.ColorCyan + line + Crlf);
    if (++shown % kHelpPageLines == 0) {
      SendText(door, c.ColorBrightCyan + "<M>ore <Q>uit >");
      const std::string key = GetKey(door);
      SendText(door, Crlf);
      if (UpperAscii(key) == "Q") return;
    }
  }
  file.Close();
  Pause(door);
}

bool ToggleColor(AreaSession& door) {
  std::string& mode = door.session.GraphicsMode;
  if (mode == "1") {
    mode = "0";
    door.areaMenu.MaintMode = false;
    SendText(door, door.colors.ColorGrey);
  } else if (mode == "0") {
    mode = "1";
  } else {
    return false;
  }
  SetUpMenuColors(door);
  return true;
}

}  // namespace morva
