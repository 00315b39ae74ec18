#pragma once
// Waiting for input without busy-waiting, and noticing input without looking for it.

#include <span>

#include "platform/os/clock.h"

namespace morva {

// Waits up to `timeoutMs` (a negative value counts as 0) until one of `fds` is readable,
// hung up or in error, sleeping in poll(). Entries of -1 are skipped. When no fd is left
// to poll (in-memory devices only), it sleeps with clock.Sleep(timeoutMs) instead, so a
// FakeClock advances by the timeout: that is how tests drive time. A signal does not cut
// the wait short, except an end signal (end_signal.h), whose pipe every wait polls too:
// the wait then returns true at once, once per signal. Returns true when some fd is
// ready; the caller then asks its devices (and EndSignal).
bool WaitForInput(std::span<const int> fds, int timeoutMs, Clock& clock);

// ---- input alerts ------------------------------------------------------------------------
//
// A loop that sends text must notice a key at the very next character, and a poll() per
// character costs more than everything else the character costs. A watched fd asks the
// kernel for a signal (SIGIO) whenever input arrives on it (or it is hung up); the
// handler raises one process-wide flag, and the loop reads the flag, which costs nothing.
//
// Watching sets O_ASYNC and makes this process the fd's owner. Both belong to the open
// file, which the fd shares with the BBS that started the door and with the programs the
// door runs, so whoever watches an fd stops watching it before a child program gets it
// and when done; the flags and the owner found are put back then, and at exit. The owner
// is set before O_ASYNC: a terminal made asynchronous without an owner would signal its
// foreground process group, which may be the BBS itself.
//
// Only pipes, sockets and terminals signal their input; other fds (a regular file, a
// character device such as /dev/null) are not watched, and a loop keeps polling those.
// The signal is installed with SA_RESTART; waits that the kernel does not restart
// (poll, nanosleep) see EINTR, which every wait here already takes in its stride.

// Starts watching `fd` for input. Watches are counted per fd: each WatchForInput needs
// one StopWatchingInput. Raises the alert, since input that came before the watch gave
// no signal. Returns true when the fd is watched (now or already), false for an fd of a
// kind that gives no signals, or when the system refused.
bool WatchForInput(int fd);

// Ends one watch of `fd`; the last one puts back the O_ASYNC flag and the owner found by
// the first. Harmless for an fd that is not watched.
void StopWatchingInput(int fd);

// True while `fd` is watched, so that input on it raises the alert.
bool InputWatched(int fd);

// True when the alert was raised since the last call (input arrived on a watched fd, or
// a device that holds input it read raised it); lowers it. A plain memory read while the
// alert is down.
bool TakeInputAlert();

// True while the alert is up; leaves it up. A plain memory read, for a loop that sends a
// run of characters and stops it where the alert went up.
bool InputAlertRaised();

// Raises the alert: for a device that read more input than it gave out, so that the next
// look at it comes at once.
void RaiseInputAlert();

}  // namespace morva
