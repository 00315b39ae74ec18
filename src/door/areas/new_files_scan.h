#pragma once
// The new-files scan ("N"): over every accessible area that takes part in global
// searches, every file whose date on disk is on or after a date the caller gives (Enter
// keeps the caller's last call), shown as listing rows with the lister at every page end,
// so the caller can tag and download from the result.
//
// A file is new by its own directory entry; its description comes from the first entry
// line of the area's FILES.BBS naming it, and a file the list does not name is not shown
// (nor a listed file that is not on disk). Files come in directory order. Each area's
// directory is read once and its list once, under the shared lock, and the list is closed
// before the area's rows are shown: nothing is held while the caller looks at a page or
// sits in the lister. A key typed while an area is being read ends the scan in the main
// menu. A list held for exclusive use by another node shows the share message and the
// scan goes on with the next area without waiting; any other error goes to the session's
// error trap.
//
// NewFilesMode is on while the scan runs and off however it ends: "End Of List.....", the
// lister's "Q", a key, a lister command that leaves for a download, an upload, the zip
// viewer or the virus check (which then run after the scan), an error.

#include <cstdint>

#include "door/areas/area_session.h"
#include "door/areas/lister_transfers.h"
#include "door/session/place.h"

namespace morva {

// Runs the scan, its lister refusing tags above FileRatio by `ratio` (the caller's
// download ratio). Returns where the session goes next: the main menu, or wherever the
// lister's command leads.
Place ScanNewFiles(AreaSession& door, ListerTransfers& transfers, float ratio);

// The area (1..N) whose entry was shown on screen row `row` of the scan's page, for the
// lister's tagging; CurrentArea when no scan runs or no entry started on that row.
int64_t NewFilesRowArea(const AreaSession& door, int64_t row);

}  // namespace morva
