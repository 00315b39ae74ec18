#include "door/app/command_table.h"

#include "door/areas/maintenance.h"
#include "door/transfers/download_request.h"

namespace morva {

void FillCommandTable(Door& door) {
  DoorCommands& commands = door.commands;
  if (!commands.Download) commands.Download = DownloadFiles;
  if (!commands.MoveTags) commands.MoveTags = MoveTags;
  if (!commands.MoveIntoArea) commands.MoveIntoArea = MoveIntoArea;
  if (!commands.EditDescription) commands.EditDescription = EditDescription;
  if (!commands.KillFile) commands.KillFile = KillFile;
  if (!commands.SortList) commands.SortList = SortList;
  if (!commands.DateStamp) commands.DateStamp = DateStamp;
}

}  // namespace morva
