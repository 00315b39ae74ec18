#pragma once
// Leaving the door.

#include "door/session/door.h"

namespace morva {

// Ends the session: hands the line back (remote sessions), writes out what is still
// held, and throws SessionEnded, which `main` catches to end with exit code 0.
[[noreturn]] void LeaveDoor(Door& door);

}  // namespace morva
