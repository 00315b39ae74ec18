/*
 * Turns a caught failure into a number, reports it to the caller and says where the session goes
 * on. Sharing errors lead back to the area menu and leave no log line; every other number is also
 * appended to error.mv and leads to the main menu.
 */
#include "door/session/error_trap.h"

#include <cstdio>
#include <new>
#include <string>

#include "door/session/console.h"
#include "formats/bbs_files.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/link/link.h"
#include "platform/os/clock.h"

namespace morva {

namespace {

constexpr int kOutOfMemory = 7;
constexpr int kInternalError = 51;

std::string FourDigitYear(int year) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", year);
  return buf;
}

}  // namespace

int ErrorNumberOf(const std::exception& error) {
  // A DosError brings its own number; the other types map to fixed ones.
  if (const auto* dos = dynamic_cast<const DosError*>(&error)) return dos->number();
  if (dynamic_cast<const LinkError*>(&error) != nullptr) return kDeviceIoError;
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return kOutOfMemory;
  return kInternalError;
}

void AppendErrorLine(Session& door, int code) {
  // One clock reading serves both date and time, so they cannot disagree across midnight.
  const DosDateTime now = door.clock.Now();
  // TodayText gives mm-dd-yy; error.mv spells the year out.
  const std::string date = TodayText(now).substr(0, 6) + FourDigitYear(now.year);
  // The blank before the number comes from NumberWithLeadingBlank, so 53 ends the line as "Error
  // code: 53".
  DosFile file = DosFile::Open("error.mv", OpenMode::kAppend);
  file.Write(date + " " + TimeHhMmSs(now) + " Error code:" + NumberWithLeadingBlank(code) + Crlf);
  file.Close();
}

ResumeAt ErrorTrap(Session& door, int code) {
  const ColorValues& c = door.colors;
  ClearScreen(door);
  if (code == kShareErrorPermission || code == kShareErrorAccess) {
    SendText(door, Crlf + c.ColorBrightRed +
                       "Share Error, File in use in this area , Try again later..." + Crlf);
    Pause(door);
    return ResumeAt::kAreaMenu;
  }
  SendText(door, Crlf + c.ColorBrightRed + "An Error has occured, code:" + c.ColorWhite +
                     NumberWithLeadingBlank(code));
  SendText(door, Crlf + c.ColorBrightCyan +
                     "Please Leave a message to Sysop Telling Exactly how the error occured");
  SendText(door, Crlf);
  Pause(door);
  // Logged last: if error.mv cannot be opened, the DosError leaves the trap after the caller has
  // seen the report.
  AppendErrorLine(door, code);
  return ResumeAt::kMainMenu;
}

}  // namespace morva
