/*
 * Shows the menu, takes a key and runs the matching command, over and over. A key can come from
 * the menu screen or from the prompt, and both paths meet in session.Answer, which DispatchMenuKey
 * receives in upper case. Its result decides whether the menu is drawn again or another key is
 * awaited silently. Changes to GraphicsMode go through SetUpMenuColors, so that the colour values
 * follow the mode.
 */
#include "door/app/main_menu.h"

#include "door/app/statistics.h"
#include "door/areas/file_searches.h"
#include "door/areas/new_files_scan.h"
#include "door/session/console.h"
#include "door/session/control.h"
#include "door/session/external.h"
#include "door/session/guard.h"
#include "door/session/leave.h"
#include "door/transfers/download_request.h"
#include "door/transfers/protocol_choice.h"
#include "door/transfers/tape_restore.h"
#include "door/transfers/upload_request.h"
#include "platform/dos/ascii.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"

namespace morva {

namespace {

constexpr int kHelpPageLines = 22;

void SendMenuPrompt(Door& door) {
  const ColorValues& c = door.colors;
  SendText(door, c.ColorCyan + "[" + c.ColorBrightCyan +
                     "Time Left:" + NumberWithLeadingBlank(door.session.TimeLeft) + c.ColorCyan +
                     "]" + c.ColorBrightCyan + " Choice " + c.ColorCyan + ">");
}

// What a menu key did: went back to the menu, or was not a menu command at all.
enum class KeyResult { kBackToMenu, kNotACommand };

KeyResult DispatchMenuKey(Door& door, const std::string& key) {
  // This also keeps key[0] from being read on an empty string.
  if (key.size() != 1) return KeyResult::kNotACommand;
  switch (key[0]) {
    case 'H':
      ShowHelp(door);
      return KeyResult::kBackToMenu;
    case 'V':
      RunZipViewer(door);
      return KeyResult::kBackToMenu;
    case 'R':
      ReturnToBbs(door);
    case 'Y':
      ShowCallerStatistics(door);
      return KeyResult::kBackToMenu;
    case 'G':
      // When logoff is not enabled, G behaves like an unknown key: no message, and the menu is not
      // redrawn.
      if (door.settings.LogoffAllowed != "E") return KeyResult::kNotACommand;
      Goodbye(door);
    case 'T':
      return ToggleColor(door) ? KeyResult::kBackToMenu : KeyResult::kNotACommand;
    case 'L':
      // Thrown rather than called, so this loop is off the stack before the area menu starts.
      throw GoAreaMenu{};
    case 'C':
      ChooseProtocol(door);
      return KeyResult::kBackToMenu;
    case 'D':
      DownloadFiles(door);
    case 'S':
      SearchFileNames(door);
      return KeyResult::kBackToMenu;
    case 'K':
      SearchText(door);
      return KeyResult::kBackToMenu;
    case 'N':
      ScanNewFiles(door);
    case 'U':
      UploadFromMainMenu(door);
    default:
      return KeyResult::kNotACommand;
  }
}

}  // namespace

void SetUpMenuColors(Door& door) {
  // Changed before SetColorValues runs, and it leaves ToggleColor with a mode it can switch.
  if (door.session.GraphicsMode == "3") door.session.GraphicsMode = "1";
  SetColorValues(door);
}

void MainMenu(Door& door) {
  SetUpMenuColors(door);
  MainMenuLoop(door);
}

void MainMenuLoop(Door& door) {
  SessionValues& s = door.session;
  for (;;) {
    // Set again on every pass, whatever value the last command left behind.
    s.CarrierWatch = true;
    if (door.transfer.TapeFilesRestored) RemoveRestoredFiles(door);
    door.menu.CurrentRatio = ComputeCurrentRatio(door);
    // These are the same 13 letters that DispatchMenuKey handles, so a new command key has to be
    // added in both places.
    s.HotKeySet = door.settings.HotKeys == "E" ? "DUVRGHTCSYLNK" : "";
    ClearScreen(door);
    // A key left over from the last command must not be taken for a new one when there
    // is no menu screen to show (ShowTextFile then leaves Answer as it was).
    s.Answer.clear();
    ShowTextFile(door, "morva");
    // A key already taken while the screen was being shown skips the prompt and is dispatched at
    // once.
    if (s.Answer.empty()) {
      SendMenuPrompt(door);
      s.Answer = GetKey(door);
    }
    for (;;) {
      s.Answer = UpperAscii(s.Answer);
      // Enter or an empty answer leaves the inner loop, which redraws the menu.
      if (s.Answer.empty() || s.Answer == "\r") break;
      if (DispatchMenuKey(door, s.Answer) == KeyResult::kBackToMenu) break;
      // Not a command: wait silently for another key, without showing the menu again.
      s.Answer.clear();
      s.Answer = GetKey(door);
    }
  }
}

void ShowHelp(Door& door) {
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

bool ToggleColor(Door& door) {
  // A reference, so the assignments below change the session's own mode before SetUpMenuColors
  // reads it.
  std::string& mode = door.session.GraphicsMode;
  if (mode == "1") {
    mode = "0";
    // Sent before SetUpMenuColors recalculates the values, so this is still the grey of colour
    // mode.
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
