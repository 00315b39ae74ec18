#pragma once
// The wiring of the command table (door/session/door_commands.h): the top of the door is
// the one part that sees both the file areas and the transfers, so it hands the lister the
// transfers' commands. Start-up fills the table before anything can use it.

#include "door/session/door.h"

namespace morva {

// Fills every command of door.commands that is still empty with the door's own; one that
// is set (a test's) stays. The lister's download, upload and virus-check keys are the
// transfers' commands, a file received in a download goes to the upload processing, and
// the maintenance keys are the sysop's commands of door/areas/maintenance.h; the commands
// of the parts not yet in the door stay empty (see door_commands.h for what that does).
void FillCommandTable(Door& door);

}  // namespace morva
