#include "door/app/command_table.h"

#include "door/transfers/download_request.h"

namespace morva {

void FillCommandTable(Door& door) {
  DoorCommands& commands = door.commands;
  if (!commands.Download) commands.Download = DownloadFiles;
}

}  // namespace morva
