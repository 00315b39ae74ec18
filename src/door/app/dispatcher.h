#pragma once
// The session dispatcher: the one loop at the top of a door session.
//
// Every place of the session (place.h) returns the place the session goes next; the
// dispatcher enters it, so no menu is ever entered from inside a command and a session of
// any length keeps a flat stack. Run-time errors land here too: the catch around the places
// is the session error trap (error_trap.h), which reports the error and names the place to
// go on at. The end of the session (SessionEnded, leave.h) passes through to RunDoor.

#include "door/app/door.h"
#include "door/app/startup.h"
#include "door/areas/lister_transfers.h"

namespace morva {

// Runs the session after StartDoor: the last start-up steps (status lines, minimum speed,
// protocol) and the menu set-up, then place after place from the main menu on, until the
// session ends (SessionEnded). `transfers` is what the lister's transfer keys run.
[[noreturn]] void RunSession(Door& door, ListerTransfers& transfers);

// A whole run of the door: start-up, then the session with the transfers' commands wired
// to the lister. Returns the exit code, always 0.
int RunDoor(Door& door, const DoorArguments& arguments);

}  // namespace morva
