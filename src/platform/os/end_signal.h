#pragma once
// The signals that end the door (SIGTERM, SIGINT, and SIGHUP when the line is the caller's):
// each ends the session as a lost carrier does, handing the user record back, instead of
// killing the door on the spot.
//
// The handler only notes the signal: a flag that the door reads where it reads the carrier,
// and a byte on a pipe that the waits poll (WaitForInput), so that a waiting door notices
// it at once without ever waking for nothing. A child program started with SpawnProcess
// that is running then gets SIGTERM (its whole process group when it has one of its own),
// the waits for it (WaitForExit, the link relay) kill it when it has not ended kEndGraceMs
// later, and whatever of its group is left when it has ended is killed too; the door then
// books what the program did and ends.

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>

namespace morva {

// How long a child program is given to end after an end signal reached it.
inline constexpr int64_t kEndGraceMs = 5000;

// Installs the handler for `signals` (once per process; a later call adds signals).
void CatchEndSignals(std::initializer_list<int> signals);

// The signal that asked the door to end, or 0.
int EndSignal();

// The read end of the pipe the handler writes to, or -1 before CatchEndSignals. A wait
// that finds it readable empties it (TakeEndSignalWakeUp): the flag stays.
int EndSignalFd();
void TakeEndSignalWakeUp();

// Forgets a signal taken (tests that raise one).
void ClearEndSignal();

// Children the handler passes the signal on to: noted when started, forgotten when reaped
// (after an end signal, a group of its own is then killed). `ownGroup`: the child leads a
// process group of its own, which gets the signal whole.
void NoteChildStarted(pid_t pid, bool ownGroup);
void NoteChildEnded(pid_t pid);

// Kills (SIGKILL) a noted child, its group when it has its own.
void KillChild(pid_t pid);

// The poll() timeout for a wait on child `pid`: `normalMs` until an end signal came, then
// what is left of the grace after it, counted from `deadlineMs` (a monotonic time in ms,
// set on first use; start it at -1). Kills the child once the grace has run out.
int ChildWaitTimeoutMs(pid_t pid, int64_t& deadlineMs, int normalMs);

}  // namespace morva
