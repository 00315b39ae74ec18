#pragma once
// The session dispatcher: the one loop at the top of a door session.
//
// Operations "go to" the main menu, the area menu or the area listing by throwing the
// control signals of control.h; the dispatcher catches them and enters the place named,
// so no menu is ever entered from inside a command and a session of any length keeps a
// flat stack. Run-time errors land here too: the catch around the places is the session
// error trap (error_trap.h), which reports the error and names the place to go on at.
// SessionEnded passes through to the caller of RunDoor.

#include "door/app/startup.h"
#include "door/session/door.h"

namespace morva {

// The places a session can be resumed at.
enum class SessionPlace {
  kStartupEnd,  // the last start-up steps (status lines, minimum speed, protocol), then the menu
  kMainMenu,    // the main menu loop
  kAreaMenu,    // the area menu with its header
  kAreaList,    // the area list without the header (the target of a move)
  kListArea,    // the listing of the current area, from its first line
};

// Runs the session from `first` on until it ends. Only SessionEnded leaves it.
[[noreturn]] void RunSession(Door& door, SessionPlace first = SessionPlace::kStartupEnd);

// A whole run of the door: start-up, then the session. Returns the exit code, always 0.
int RunDoor(Door& door, const DoorArguments& arguments);

}  // namespace morva
