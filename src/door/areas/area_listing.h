#pragma once
// The area listing: one area's FILES.BBS page after page, each listed file looked up in
// the area's download directory for its size and date, an " OFFLINE" mark for a file not
// on disk, a "*" for a file dated on or after the caller's last call, descriptions
// wrapped under column 30. When a page is full the lister (lister.h) runs; it reads the
// names back from the local screen, so the columns here are the ones it relies on:
//
//   1-12  name field       the name padded to 12
//   13-19 size field       bytes, right-aligned in 7 (" OFFLINE" fills 13-20 instead)
//   20    one blank
//   21-28 date field       mm-dd-yy (one blank for a missing file)
//   29    new marker       "*" or a blank
//   30-   description      at most 50 characters a row
//
// Outside maintenance mode the list is opened shared and held only while the lines of a
// page are read: it is let go before the page is sent, so a caller sitting at the page
// prompt keeps no other node waiting, and the next page goes on after the line read last
// even when another node rewrote the list meanwhile (list_reader.h). In maintenance mode
// it is held for exclusive use until the listing is left. A list that another node holds
// so that it cannot be opened (after a short wait for a rewrite to end) throws DosError
// 70, which the session error trap turns into the share message and the area menu.

#include <optional>
#include <string>
#include <string_view>

#include "door/areas/area_session.h"
#include "door/areas/file_list.h"
#include "door/areas/lister.h"
#include "door/areas/lister_transfers.h"
#include "door/session/place.h"
#include "platform/dos/dos_find.h"

namespace morva {

// The fields of one listing row, colour codes included as they are sent.
struct EntryFields {
  std::string NameField;    // 12 characters (more for a longer name)
  std::string SizeField;    // 7 characters, or ColorBrightGreen + " OFFLINE"
  std::string DateField;    // "mm-dd-yy", or " " for a missing file
  std::string Marker;       // ColorBrightRed + "*", or " "
  std::string Description;  // as split from the line
};

// Lists area CurrentArea from its first line to its end, then "End of List...", the
// lister once more, and the area menu; the lister refuses tags above FileRatio by `ratio`
// (the caller's download ratio). Returns where the session goes next: the area
// menu, or where the command the lister left for leads (LeaveListing, run once the list is
// closed). A list that does not exist returns to the area menu outside maintenance mode;
// in maintenance mode the listing goes on and reading the list that could not be opened is
// run-time error 52 (bad file number), reported by the error trap.
Place ListArea(AreaSession& door, ListerTransfers& transfers, float ratio);

// The listing of ListArea without the command after it: what the lister left the listing
// for (kQuit at its end), its list closed; nothing when there is no listing (no current
// area, or a missing list outside maintenance mode).
std::optional<ListerExit> ListAreaPages(AreaSession& door);

// The fields of a file entry of a list: the file is looked up in `directory` (through the
// directory index, never a scan). A name that is not a valid DOS file name is never looked
// up, so a list line cannot reach outside its directory; it shows as OFFLINE.
EntryFields BuildEntryFields(const AreaSession& door, std::string_view directory,
                             const ListEntry& entry);
// The same in a directory mapped once for many entries.
EntryFields BuildEntryFields(const AreaSession& door, const ResolvedDirectory& directory,
                             const ListEntry& entry);

// Sends one entry with its wrapped description, counting its rows in PageLines and
// running the lister whenever a page is full. `directory` is the download directory of
// the area the entry belongs to (for the tagged highlight). Each of these steps returns
// what the lister left the listing for, or nothing while the listing goes on.
ListingStep ShowEntry(AreaSession& door, const EntryFields& fields, std::string_view directory);

// The rows an entry's first row (its fields and the first piece of its description) fills
// on the caller's screen: more than one when a long name or size pushes it past column 80.
int64_t EntryHeadRows(const AreaSession& door, const EntryFields& fields);

// Before a line that fills `rows` screen rows: runs the lister when the line would not fit
// on the rest of the page (rows up to 21) and the page already holds something, so that
// no row of it is sent and then overwritten by the status line and the command bar. A
// line taller than a page starts a page of its own.
ListingStep MakeRoom(AreaSession& door, int64_t rows);

// Counts a line of `rows` screen rows sent from row PageLines into PageLines; the rows
// after its first are marked as wrap rows, which the lister never takes for file rows.
void CountLineRows(AreaSession& door, int64_t rows);

// Sends one row piece with the listing's stop keys (HotKeySet); a key that stopped it is
// upper-cased and handed to the lister's command dispatch.
ListingStep SendListingText(AreaSession& door, std::string_view text);

// Runs the lister when PageLines has reached 22 (or passed it).
ListingStep CheckPageEnd(AreaSession& door);

}  // namespace morva
