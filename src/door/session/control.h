#pragma once
// Control signals of the door session.
//
// Many operations end by "going to" the main menu, the area menu or the area listing
// again. They do that by throwing one of the signals below; a single dispatcher loop at
// the top of the session catches them and enters the place named, so a long session
// never grows the stack. `SessionEnded` is thrown by LeaveDoor once the door has done its
// work; `main` catches it and returns exit code 0.
//
// The signals are not errors: they do not derive from std::exception, so a handler that
// catches run-time errors (DosError, std::exception) never swallows them by mistake.

namespace morva {

// Resume at the main menu loop.
struct GoMainMenu {};

// Resume at the area menu.
struct GoAreaMenu {};

// Show the list of accessible areas again.
struct GoAreaList {};

// List the current area again.
struct GoListArea {};

// The door has finished (LeaveDoor ran); end the program with exit code 0.
struct SessionEnded {};

}  // namespace morva
