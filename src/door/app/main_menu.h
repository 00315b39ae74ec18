#pragma once
// The main menu: the door's resting state. Start-up ends here, every command returns
// here, and the session error trap resumes here.
//
// The menu loop shows the sysop's menu screen (morva.ans / morva.asc), takes one key and
// dispatches it. Commands run as plain calls and return to the loop; a command that must
// abandon its work and "go to" the menu throws GoMainMenu, which the session dispatcher
// (dispatcher.h) catches before it enters the loop again, so the stack stays flat however
// long the session runs.

#include "door/session/door.h"

namespace morva {

// Menu set-up: the colour values for the caller's GraphicsMode ("3" becomes "1").
void SetUpMenuColors(Door& door);

// Menu set-up, then the menu loop. Never returns: the session leaves it only through a
// control signal (GoMainMenu and the others, SessionEnded) or a run-time error.
[[noreturn]] void MainMenu(Door& door);

// The menu loop without the set-up (where the error trap and GoMainMenu resume).
[[noreturn]] void MainMenuLoop(Door& door);

// Help ("H"): Help.mv 22 lines at a time with "<M>ore <Q>uit >", then Pause. Nothing
// when the file does not exist.
void ShowHelp(Door& door);

// Colour toggle ("T"): "1" -> "0" (ColorGrey sent first), "0" -> "1", then menu set-up.
// False, doing nothing, for any other GraphicsMode.
bool ToggleColor(Door& door);

}  // namespace morva
