/*
 * Ends the session and hands the line and the user record back to the BBS. ReturnToBbs and Goodbye
 * send their last text and then call LeaveDoor, which throws SessionEnded instead of returning.
 * LogoffCountdown returns on "A" and otherwise ends in Goodbye. Text for the caller has to go out
 * before LeaveDoor, which releases the line in a remote session.
 */
#include "door/session/leave.h"

#include <exception>
#include <string>

#include "door/session/console.h"
#include "door/session/error_trap.h"
#include "door/session/guard.h"
#include "formats/bbs_files.h"
#include "platform/dos/dos_error.h"
#include "platform/link/link.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "platform/os/diagnostics.h"
#include "platform/screen/local_console.h"

namespace morva {

namespace {

// Fifteen dots of 1000 ms make the 15 seconds announced in LogoffCountdown, so both constants and
// that text must change together.
constexpr int kCountdownDots = 15;
constexpr int64_t kCountdownDotMs = 1000;

}  // namespace

void LeaveDoor(Session& door) {
  // Release writes out what the link still holds before handing the line back.
  if (door.session.RemoteMode) door.link.Release();
  if (door.session.UserRecordRead) {
    try {
      WriteUserRecord(door);
    } catch (const std::exception& e) {
      // The session ends anyway: the BBS is waiting for the node. The sysop learns why the
      // caller's counters were not handed back.
      Diagnose(std::string("the user record could not be written back: ") + e.what());
      // An exception escaping from here would replace SessionEnded, and the session would not end.
      try {
        AppendErrorLine(door, ErrorNumberOf(e));
      } catch (const std::exception&) {
        // Nothing more can be done about a disk that takes nothing.
      }
    }
  }
  door.local.Refresh();
  throw SessionEnded{};
}

void ReturnToBbs(Session& door) {
  const ColorValues& c = door.colors;
  ClearScreen(door);
  SendText(door, c.ColorBrightBlue + "Returning to " + c.ColorYellow + door.session.DorinfoBbsName +
                     c.ColorBrightBlue + " . . .");
  SendText(door, c.ColorGrey);
  LeaveDoor(door);
}

void Goodbye(Session& door) {
  SendText(door, "Thanks for using the Morva!....Bye...");
  // Logged before the hang-up: a throw here skips HangUp and LeaveDoor, so the session can go on.
  WriteSystemLogLine(door, LogoffLogLine(door.settings.Type, door.session.LogDate, door.clock.Now(),
                                         door.settings.NodeNumber));
  SendText(door, door.colors.ColorGrey);
  HangUp(door);
  LeaveDoor(door);
}

void LogoffCountdown(Session& door, bool soundAlarm) {
  const ColorValues& c = door.colors;
  SendText(door, Crlf + c.ColorBrightRed + "Logoff in 15 secs  <" + c.ColorWhite + "L" +
                     c.ColorBrightRed + ">ogOff Now <" + c.ColorWhite + "A" + c.ColorBrightRed +
                     ">bort" + Crlf);
  std::string& answer = door.session.Answer;
  for (int dot = 0; dot < kCountdownDots; ++dot) {
    SendInterruptible(door, c.ColorWhite + ".", "LLLAAA", answer);
    PauseCutShort(door, kCountdownDotMs);
    if (!answer.empty()) {
      const std::string key = UpperAscii(answer);
      if (key == "A") return;
      // Goodbye does not return, so "L" at dot 3 skips the remaining twelve.
      if (key == "L") Goodbye(door);
    }
    if (soundAlarm) SendRemote(door, "\a\a\a");
  }
  Goodbye(door);
}

void WriteUserRecord(Session& door) {
  if (!door.session.UserRecordRead) return;
  // The fields go into a copy, so the session's own image stays unchanged even when the write
  // throws.
  std::string image = door.session.UserRecordImage;
  StoreUserRecordFields(door.user, image);
  const std::string& path = door.session.UserRecordFile;
  WriteUserRecordImage(path.empty() ? UserRecordPath(door.settings.BbsPath) : path, image);
}

void WriteSystemLogLine(Session& door, std::string_view line) {
  AppendSystemLogLine(door.settings.BbsLogPath, line);
}

}  // namespace morva
