#pragma once
// The download request: collects the files the caller wants, checks each against the
// caller's limits, writes the batch list and hands over to the transfer (transfer.h).
// Started by the main menu's "D" and the lister's "D".
//
// Files come from the tag list, or from names typed at numbered prompts, looked up in the
// download directory of every area open to the caller (then the tape directory), wildcards
// included; a file that is not on disk but listed in a FILES.BBS can be restored from
// tape. Limits, in this order, for every file that is not free: the upload/download ratio
// (ends the whole request), the time left and the daily kilobyte allowance (refuse only
// that file).
//
// Typed names are upper-cased; a name holding "\", ":" or "/" (a path on DOS or on this
// system) is refused silently, so a typed name never leaves the area directories. The
// tape restore gets the name as one quoted shell word.
//
// The batch list BbsPath + "DL.LST" holds one host path a line, without padding (what the
// driver opens); it is deleted when the next request starts.

#include <cstdint>
#include <string>

#include "door/session/place.h"
#include "door/transfers/transfer.h"
#include "door/transfers/transfer_session.h"
#include "platform/dos/dos_find.h"

namespace morva {

// The download command: requests and their transfers until the caller is done, each file
// that is not free checked against `ratio`, the caller's download ratio as the main menu
// worked it out. Returns the main menu, the place it always ends at unless the session
// ends (back at the BBS outside the download hours, or in the logoff countdown).
Place DownloadFiles(TransferSession& door, float ratio);

// One request. True with `batch` filled when the transfer is to run; false when the
// request ended without one (the caller goes back to the main menu).
bool CollectDownloads(TransferSession& door, DownloadBatch& batch, float ratio);

// True when downloads are allowed at `now` (hour and minute): from DlHoursStart up to,
// not including, DlHoursEnd. A window whose end lies before its start runs past midnight.
bool WithinDownloadHours(const DoorSettings& settings, const DosDateTime& now);

// Outside the download hours: the message, Pause, ReturnToBbs.
[[noreturn]] void RefuseTransferHours(TransferSession& door);

// The batch list of a request: BbsPath + "dl.lst"; BbsPath + "dl" + NodeNumber + ".lst"
// ("dl3.lst") when the command line names the node or the drop file (/N, /D), so that the
// nodes one configuration serves never share one. `upperCase` spells the name in capitals
// (as the typed names' transfer argument has it).
std::string DownloadListPath(const TransferSession& door, bool upperCase = false);

}  // namespace morva
