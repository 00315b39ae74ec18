#pragma once
// The command table: the commands one part of the door reaches in a part it stands beside
// and must not call directly (the lister's keys reach the transfers through it), and the
// hooks the door meets the outside through. The top of the door fills it at start-up
// (door/app/command_table.h), leaving alone what is already set, so a test puts its own
// commands in before the session starts. An empty command does what its comment says.

#include <functional>

#include "door/session/transfer_state.h"

namespace morva {

class CommandInterpreter;
struct Door;

struct DoorCommands {
  // The lister's commands (door/areas/lister.h). Each is entered after the file list was
  // closed and ends by going somewhere (a control signal); an empty one goes back to the
  // area menu, one that returns goes on where the lister would after it.
  std::function<void(Door&)> Download;         // "D": the download request
  std::function<void(Door&)> Upload;           // "U": the upload request
  std::function<void(Door&)> VirusCheck;       // "V": the caller's virus check
  std::function<void(Door&)> MoveTags;         // maintenance "M": choose the target area
  std::function<void(Door&)> MoveIntoArea;     // the area chosen while MoveMode is set
  std::function<void(Door&)> EditDescription;  // maintenance "E"
  std::function<void(Door&)> KillFile;         // maintenance "K"
  std::function<void(Door&)> SortList;         // maintenance "S"
  std::function<void(Door&)> DateStamp;        // maintenance "D"

  // The upload processing of a file received during a result-log download
  // (door/transfers/upload_processing.h); when empty the file is counted and left where
  // it is.
  std::function<void(Door&, const TransferredFile&)> ProcessUpload;

  // The command interpreter external programs run through (external.h); null means the
  // system's.
  CommandInterpreter* Interpreter = nullptr;
};

}  // namespace morva
