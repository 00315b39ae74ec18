#pragma once
// The sysop's file maintenance, offered by the lister in maintenance mode (outside the
// new-files scan): move the tagged files to another area ("M"), edit the description of
// the file under the cursor ("E"), kill it ("K"), sort the area's file list ("S"), and
// date-stamp the tagged files ("D").
//
// The sysop's listing holds no list while the sysop reads (as every listing). Every change
// of a file list is one locked rewrite (door/session/shared_file.h): each command takes the
// list only for it, reads it again under the exclusive lock and makes its change to the
// text as it is then, so other nodes' bookings and uploads made meanwhile are kept and an
// entry another node took out meanwhile is "Not found in Files.bbs, nothing changed!". The
// edit lets the list go while the sysop types. No work file with a fixed name is used, and
// none is left behind.
//
// The move checks every tag before it moves any (not into its own directory, not onto a
// name the target directory already holds, and a target and source that may be written),
// copies the files keeping their dates and checks the copies, then takes the source and
// target lists, moves the lines, and deletes the source files last: a failure on the way
// leaves every file listed where it lies, and a target area that had no list gets none.
//
// A move writes its intent first (the door's "mvN-PID.int", synced, locked while the move
// runs): a move killed on the way is finished or rolled back by the next maintenance
// command or door start (FinishInterruptedMoves), so that from outside it happened or it
// did not: never a file listed in both areas, never a copy left unlisted, never one lost.
//
// The commands run after the listing was left (its file list closed); each returns where
// the session goes next (the area's listing again; the area list after "M"; the area menu
// when the current area is none).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/areas/area_session.h"
#include "door/session/place.h"
#include "formats/list_text.h"

namespace morva {

// "M": asks for the target area ("   Move Tagged Files to Which Area ") and sets
// MoveMode; the area list then shows the choice.
Place MoveTags(AreaSession& door);

// The area chosen while MoveMode was set (CurrentArea) receives the tagged files. Ends
// in the area menu; a refused move goes to the area list again, still choosing a target.
Place MoveIntoArea(AreaSession& door);

// Finishes the moves whose intents lie in the door's directory with nobody holding them
// (their process was killed): file by file, moved on when the target list names it,
// otherwise rolled back. An intent that cannot be finished now (a list busy) stays for
// the next time.
void FinishInterruptedMoves(AreaSession& door);

// "E": the description of the first entry of the file on CursorRow (found by its name,
// whatever the spacing after it) in the line editor, written back as the 12-character
// name field, one blank and the edited text; its continuation lines stay.
Place EditDescription(AreaSession& door);

// "K", first half: highlights the file and asks " Kill This File ? ". True for "Y";
// otherwise the name and the status line are restored and the lister goes on.
bool ConfirmKill(AreaSession& door);
// "K", second half: every entry of the file, with its continuation lines, is dropped,
// and then the file is deleted.
Place KillFile(AreaSession& door);

// "S": sorts the area's file list (list_sort.h).
Place SortList(AreaSession& door);

// "D": the tagged files get today's date at 12:30:00. The tags stay.
void DateStamp(AreaSession& door);

// ---- the list edits, on a list's text ---------------------------------------------------

// An entry of a list: its line (the name first) and the continuation lines under it.
struct EntrySpan {
  size_t From = 0;   // the index of the entry's line
  size_t Count = 0;  // its lines, the entry's line included
};

// Every entry of file `name` in `text` (its first word, letter case ignored), in order.
std::vector<EntrySpan> EntriesOf(const ListText& text, std::string_view name);

// The index of the line of the first entry of file `name`.
std::optional<size_t> FindEntryLine(const ListText& text, std::string_view name);

// The description of an entry's line: the text after the name and the blanks (or TABs)
// after it, trailing blanks removed.
std::string DescriptionAfterName(std::string_view line);

// The description the edit writes back: `edited`, except that when the list's line
// gained or raised its download counter while the sysop typed (`current` against
// `old`) and the sysop left the old counter as it was, the list's current counter.
std::string WithCurrentCounter(std::string_view old, std::string_view current,
                               std::string_view edited);

// Drops every entry of file `name` with its continuation lines; true when one was.
bool DropEntries(ListText& text, std::string_view name);

// Takes out of `source` the lines that move with file `name`: each of its entries whole,
// with its continuation lines, and after them any other comment line that contains `name`
// as written. `entryFound` tells whether an entry was among them.
std::vector<ListTextLine> TakeMovedLines(ListText& source, std::string_view name, bool& entryFound);

}  // namespace morva
