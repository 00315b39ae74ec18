#pragma once
// The caller's virus check (the lister's "V"): one file of the areas open to the caller,
// or every tagged file, checked by the sysop's scanner before the caller downloads it.
//
// Files in the download areas are only ever checked, never changed: a file that is not an
// archive goes to ScanCommand; an archive goes to ConvertCommand only when that is ZZAP,
// whose test switch " /t+ " follows the file, and otherwise to ScanCommand as well (a
// converter would repack a file other callers download and the list names).
//
// The verdict (upload_processing.h): the scanner's report when it left one (mvscan's
// MORVA_SCAN_REPORT), else the exit status. 1, or the file gone afterwards, is a virus; a
// scanner that could not run, was killed or ran out of its time limit could not check the
// file ("could not be checked!"), and so could one that gave 2 with the verdict
// "unchecked", or 2 without a report for a file that is not an archive. 2 for a corrupted
// archive (the verdict "corrupted", or no report) and any other code find the file virus
// free.
//
// A typed name is used as typed (no extension added, no wildcards); a name holding "\",
// "/" or ":", or one that is no DOS 8.3 name, is found nowhere.

#include <string>
#include <string_view>

#include "door/session/place.h"
#include "door/transfers/transfer_session.h"
#include "platform/dos/command_interpreter.h"

namespace morva {

// The virus check command. Returns the area menu after a check, the main menu when the
// caller enters nothing.
Place VirusCheck(TransferSession& door);

// The command that checks the file at `path` (DOS form, upper-cased).
BoundCommand VirusCheckCommand(const TransferSession& door, std::string_view path);

}  // namespace morva
