#pragma once
// The ways out of the door, and the files the door hands back to the BBS on the way.
//
// Every end of the session goes through LeaveDoor: the caller's "R" (ReturnToBbs) and
// "G" (Goodbye), the logoff countdown after a download, the session guard (time used up,
// inactivity, the sysop's Alt-H and Alt-R), carrier loss and the start-up failures.
// LeaveDoor hands the line back, writes the user record back when it was read, and throws
// SessionEnded, which RunDoor turns into exit code 0.

#include <string_view>

#include "door/session/session.h"

namespace morva {

// The door has finished (LeaveDoor ran): the program ends with exit code 0. The end is an
// exception, unlike the places of place.h, because it is reached from deep inside a key
// wait or an output loop (time used up, a dropped carrier, the sysop's Alt-H) in every part
// of the door, and nothing on the way has anything left to do but let its files close. It
// does not derive from std::exception, so no handler of run-time errors swallows it.
struct SessionEnded {};

// Ends the session (never returns): releases the line in a remote session, writes the
// user record back when it was read (a record that cannot be written is reported on
// standard error and in error.mv; the session ends all the same), and throws SessionEnded.
[[noreturn]] void LeaveDoor(Session& door);

// ClearScreen; "Returning to " + the BBS name + " . . ."; ColorGrey; LeaveDoor. The line
// is not hung up and no log line is written.
[[noreturn]] void ReturnToBbs(Session& door);

// "Thanks for using the Morva!....Bye...", the logoff line in the system log, ColorGrey,
// HangUp, LeaveDoor. A system log that cannot be written is a run-time error (DosError),
// which the session error trap reports; the caller is then back at the main menu.
[[noreturn]] void Goodbye(Session& door);

// The countdown after a download for a caller who asked to be logged off: fifteen dots a
// second apart; "A" (either case) returns (the caller goes back to the main menu), "L" logs
// off at once (Goodbye), other keys are ignored; after the fifteenth dot, Goodbye. With
// `soundAlarm`, three bells go to the caller after each dot.
void LogoffCountdown(Session& door, bool soundAlarm);

// Stores the session's counters, times and date into the record image and writes it back
// as record 1 of BbsPath + "exitinfo.bbs". Does nothing when the record was never read.
// Counters beyond the 16-bit range are stored clamped. Throws DosError.
void WriteUserRecord(Session& door);

// Appends one line (CR LF added) to the BBS system log, BbsLogPath. Throws DosError.
void WriteSystemLogLine(Session& door, std::string_view line);

}  // namespace morva
