#pragma once
// Waiting for input without busy-waiting.

#include <span>

#include "platform/clock.h"

namespace morva {

// Waits up to `timeoutMs` (a negative value counts as 0) until one of `fds` is readable,
// hung up or in error, sleeping in poll(). Entries of -1 are skipped. When no fd is left
// to poll (in-memory devices only), it sleeps with clock.Sleep(timeoutMs) instead, so a
// FakeClock advances by the timeout: that is how tests drive time. A signal does not cut
// the wait short. Returns true when some fd is ready; the caller then asks its devices.
bool WaitForInput(std::span<const int> fds, int timeoutMs, Clock& clock);

}  // namespace morva
