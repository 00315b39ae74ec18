#pragma once
// The session guard: keeps the door inside the limits the BBS set and gives the sysop the
// session from the local keyboard. It lives in GetKey, the door's one key reader, and in
// the output loop of the console (console.h), which serves the same sysop keys.
//
// Time is read from door.clock only, so tests drive the warnings and the hang-ups with a
// FakeClock. Waiting sleeps in poll() on the caller's line and the local keyboard until
// the next whole second of the clock (shorter while a local escape sequence is being
// read), so the once-a-second checks never skip a second and an idle door costs one wake
// a second.
//
// Sysop keys (local keyboard only, extended keys "\0" + scan code):
//   Alt-H  hang up, then LeaveDoor            Alt-R  LeaveDoor at once
//   PgUp   one minute more                     PgDn   one minute less
//   Alt-C  chat with the caller                Alt-J  the sysop's shell

#include <cstdint>
#include <string>

#include "door/session/session.h"

namespace morva {

// Waits for a key (`wait` true) or looks once (`wait` false) while keeping the time:
//   - TimeLeft is recomputed; the status line follows when it drops;
//   - below 3 minutes left, once per session: Crlf + "Only Two minutes Left!" + Crlf;
//   - 150 seconds after the last key: "Inactivity Timeout in 30 secs..." and a 2-second
//     pause (once per wait);
//   - more than 180 seconds after the last key, or below 1 minute left: HangUp, LeaveDoor.
// Idle time is counted in seconds that go on across midnight, so a caller idle at
// midnight is timed out like any other.
// Returns the key: one character, or "\0" + scan code for a local extended key; empty
// only when `wait` is false and no key was waiting. PgUp and PgDn are consumed; Alt-C and
// Alt-J are returned once the chat or the shell is over; Alt-H and Alt-R end the session.
std::string GetKey(Session& door, bool wait = true);

// The minutes left: TimeAllowed minus the minutes since StartMinute, the current minute
// rounded to the nearest (29 seconds into a minute count as that minute, 31 as the next),
// across midnight.
int64_t MinutesLeft(Session& door);

// Rewrites the minutes left on the status line (row 24, column 75). Nothing is written
// while the status lines are not on the screen (before start-up draws them, after the
// sysop's shell cleared the whole screen).
void ShowTimeLeft(Session& door);

// Draws the status lines: row 25 the sysop's keys, row 24 the caller's name, speed,
// security, downloads, uploads and, from column 70, the minutes left. The cursor and the
// colour of the text window are left as they were.
void DrawStatusLines(Session& door);

// The 80 characters of status row 24 (without the minutes, which DrawStatusLines adds
// at column 70): exposed for the layout rules. When the fields are longer than the room
// before column 70, the gaps are 0 and the name is cut so that everything fits.
std::string StatusLineFields(const Session& door);

// Lowers DTR in a remote session, then pauses 2 seconds (cut short by a local key).
void HangUp(Session& door);

// Chat mode between the sysop and the caller until the sysop presses Esc.
void SysopChat(Session& door);

// Where a sysop key was pressed: at a key prompt (GetKey) or during output.
enum class SysopKeyPlace { kGetKey, kOutput };

// True for the local keys that ServeSysopKey acts on (Alt-H, Alt-R, PgUp, PgDn, Alt-C,
// Alt-J).
bool IsSysopKey(const std::string& key);

// Serves a local key if it is a sysop key. Returns true when the key was PgUp or PgDn
// (consumed: the caller looks for a key again); false for every other key (after the
// chat or the shell for Alt-C and Alt-J). Alt-H and Alt-R do not return.
bool ServeSysopKey(Session& door, const std::string& key, SysopKeyPlace place);

// The sysop's shell (Alt-J): the caller is told to wait, the shell runs on the local
// terminal, the start directory is restored, the caller is welcomed back.
void RunSysopShell(Session& door, SysopKeyPlace place);

}  // namespace morva
