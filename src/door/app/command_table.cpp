/*
 * Connects the door's command slots to the functions that carry them out. Each slot is tested
 * before it is set, so a command installed earlier survives and a second call changes nothing. A
 * replacement must therefore be in place before this runs.
 */
#include "door/app/command_table.h"

#include "door/areas/maintenance.h"
#include "door/transfers/download_request.h"
#include "door/transfers/upload_processing.h"
#include "door/transfers/upload_request.h"
#include "door/transfers/virus_check.h"

namespace morva {

void FillCommandTable(Door& door) {
  DoorCommands& commands = door.commands;
  if (!commands.Download) commands.Download = DownloadFiles;
  if (!commands.Upload) commands.Upload = UploadFromLister;
  if (!commands.VirusCheck) commands.VirusCheck = VirusCheck;
  if (!commands.ProcessUpload) commands.ProcessUpload = ProcessUpload;
  if (!commands.MoveTags) commands.MoveTags = MoveTags;
  if (!commands.MoveIntoArea) commands.MoveIntoArea = MoveIntoArea;
  if (!commands.EditDescription) commands.EditDescription = EditDescription;
  if (!commands.KillFile) commands.KillFile = KillFile;
  if (!commands.SortList) commands.SortList = SortList;
  if (!commands.DateStamp) commands.DateStamp = DateStamp;
}

}  // namespace morva
