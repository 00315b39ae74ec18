#pragma once
// The main menu: the door's resting state. Start-up ends here, every command returns
// here, and the session error trap resumes here.
//
// The menu loop shows the sysop's menu screen (morva.ans / morva.asc), takes one key and
// dispatches it. Commands run as plain calls and return the place the session goes next:
// the menu itself, where the loop goes on, or another place, which the loop returns to
// the session dispatcher (dispatcher.h), so the stack stays flat however long the session
// runs.

#include "door/app/door.h"
#include "door/areas/lister_transfers.h"
#include "door/session/place.h"

namespace morva {

// Menu set-up: the colour values for the caller's GraphicsMode ("3" becomes "1").
void SetUpMenuColors(Session& door);

// The menu loop (the set-up is done once, after start-up, and by the colour toggle).
// Returns the place a command leads to other than the menu itself; the session also leaves
// it by a run-time error or its end. `transfers` goes to the new-files scan's lister.
Place MainMenuLoop(Door& door, ListerTransfers& transfers);

// Help ("H"): Help.mv 22 lines at a time with "<M>ore <Q>uit >", then Pause. Nothing
// when the file does not exist.
void ShowHelp(Session& door);

// Colour toggle ("T"): "1" -> "0" (ColorGrey sent first), "0" -> "1", then menu set-up.
// Colour off also ends the sysop's maintenance mode, which needs ANSI (the lister's cursor).
// False, doing nothing, for any other GraphicsMode.
bool ToggleColor(AreaSession& door);

}  // namespace morva
