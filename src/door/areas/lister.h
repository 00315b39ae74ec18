#pragma once
// The file lister: runs at the end of every page of an area listing or of the new-files
// scan, and once more after the last page. It puts the status line on row 22 and the
// command bar on row 23. An ANSI caller then gets a cursor on the file names on the
// screen, moves it (arrow keys; A/8 up, B/2 down, H and P as the PC's arrow scan codes),
// tags and untags ("T", "C" clears) and gives commands; a caller without ANSI gives one
// command key.
//
// The lister learns which files are on the screen from the local screen image itself:
// columns 1 to 20 of rows 1 to 22, laid out by the listing (area_listing.h). A row is a
// file row when its first character is not a blank and a "." stands in its first 12
// characters; the "End of List..." row at the end of a listing is never one, so the
// cursor neither stops on it nor looks for a file row for ever when a page holds none.
// Nor is a row that holds the wrapped-over tail of a line longer than 80 columns: the
// listing counts the rows each line fills and marks those (ListerState::WrapRows).
//
// Tagging checks, in this order: the ratio (not for a free area or an exempt caller: the
// listing is left for the main menu), the kilobyte allowance ("Over Limit  "), the 30
// tags ("Tag Limit!!!"), the time left ("No More Time"). In maintenance mode only the 30
// tags limit.
//
// A key that leaves the listing makes the lister return what it left for; the listing
// then unwinds, its file list closing as it goes, and LeaveListing runs the command once
// nothing is held: the transfers' download, upload and virus check through the interface
// the top passes in (lister_transfers.h), the zip viewer and the sysop's commands
// directly. The session then goes on where the command leads: the main menu after a
// download, an upload or the zip viewer, the area menu after the virus check, the area
// list after the move's choice, the area's listing again after the other sysop commands.

#include <cstdint>
#include <optional>
#include <string>

#include "door/areas/area_session.h"
#include "door/areas/lister_transfers.h"
#include "door/session/place.h"

namespace morva {

// What the lister left the listing for.
enum class ListerExit {
  kQuit,           // "Q": where the listing ends (the area menu; the main menu after a scan)
  kRatioExceeded,  // a tag refused for the ratio: the main menu
  kDownload,
  kUpload,
  kVirusCheck,
  kZipView,
  kMoveTags,
  kEditDescription,
  kKillFile,
  kSortList,
  kDateStamp,
};

// A step of a listing: what the lister left it for, or nothing while the listing goes on.
using ListingStep = std::optional<ListerExit>;

// Runs the lister for the page on the screen. Nothing when the listing is to go on with the
// next page (the screen cleared); otherwise what the lister left the listing for.
ListingStep RunLister(AreaSession& door);

// Runs the command the lister left the listing for, once the listing is left (its file
// list closed, the scan over), and returns where the session goes next. `end` is where the
// listing itself ends (the place "Q" leads to).
Place LeaveListing(AreaSession& door, ListerTransfers& transfers, ListerExit exit, Place end);

// The status line on row 22: tags, tagged kilobytes, the kilobyte allowance, the
// estimated download minutes and the minutes left.
void ShowStatusLine(AreaSession& door);

// The command dispatch for a key from the lister, or a stop key typed while a page was
// being sent. Nothing (after clearing the screen) for any key that does not leave.
ListingStep ListerCommand(AreaSession& door, const std::string& key);

// One row of the screen image as the lister reads it.
struct ScreenRow {
  std::string Name;  // columns 1 to 12, blanks included
  // Columns 13 to 20 (and any further digits of a longer number), upper-cased, blanks
  // removed; "0" when that leaves nothing or does not start with a digit.
  std::string SizeText;
  uint32_t Size = 0;  // SizeText's value in bytes
  bool FileRow = false;
};
ScreenRow ReadScreenRow(const AreaSession& door, int row);

}  // namespace morva
