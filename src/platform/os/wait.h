#pragma once
// Waiting for input, and looking at the devices while text goes out, without busy-waiting.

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

// One look at, or a short wait for, the devices of a loop that sends text: waits up to
// `timeoutMs` (0: only looks; a negative value counts as 0) until one of `inputs` is
// readable, hung up or in error, or `output` is hung up or in error, or, with `wantRoom`,
// can take bytes; sleeping in poll(). Entries of -1 are skipped; with nothing to poll it
// returns at once. An end signal cuts the wait short. Returns the ready ones: bit i for
// inputs[i] (at most 8), kOutputRoom and kOutputGone for `output`; 0 when none is ready or
// the wait was cut short.
inline constexpr unsigned kOutputRoom = 1u << 8;
inline constexpr unsigned kOutputGone = 1u << 9;
unsigned PollDevices(std::span<const int> inputs, int output, bool wantRoom, int timeoutMs);

}  // namespace morva
