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
// Outside maintenance mode the list is opened shared; in it, for exclusive use. A list
// that another node holds so that it cannot be opened throws DosError 70, which the
// session error trap turns into the share message and the area menu.

#include <string>
#include <string_view>

#include "door/areas/file_list.h"
#include "door/session/door.h"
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
// lister once more, and the area menu. Never returns: it ends in a control signal. A list
// that does not exist returns to the area menu outside maintenance mode; in maintenance
// mode the listing goes on and reading the list that could not be opened is run-time
// error 52 (bad file number), reported by the error trap.
[[noreturn]] void ListArea(Door& door);

// The fields of a file entry of a list: the file is looked up in `directory` (through the
// directory index, never a scan). A name that is not a valid DOS file name is never looked
// up, so a list line cannot reach outside its directory; it shows as OFFLINE.
EntryFields BuildEntryFields(const Door& door, std::string_view directory, const ListEntry& entry);
// The same in a directory mapped once for many entries.
EntryFields BuildEntryFields(const Door& door, const ResolvedDirectory& directory,
                             const ListEntry& entry);

// Sends one entry with its wrapped description, counting its rows in PageLines and
// running the lister whenever a page is full. `directory` is the download directory of
// the area the entry belongs to (for the tagged highlight).
void ShowEntry(Door& door, const EntryFields& fields, std::string_view directory);

// Sends one row piece with the listing's stop keys (HotKeySet); a key that stopped it is
// upper-cased and handed to the lister's command dispatch.
void SendListingText(Door& door, std::string_view text);

// Runs the lister when PageLines has reached 22.
void CheckPageEnd(Door& door);

// Closes the file list a listing or scan has open (door.lister.OpenList). Every command
// that leaves the listing calls it first.
void CloseAreaFiles(Door& door);

// Marks `file` as the list being read for as long as the mark lives.
class OpenListMark {
 public:
  OpenListMark(Door& door, DosFile* file) : door_(door) { door_.lister.OpenList = file; }
  ~OpenListMark() { door_.lister.OpenList = nullptr; }
  OpenListMark(const OpenListMark&) = delete;
  OpenListMark& operator=(const OpenListMark&) = delete;

 private:
  Door& door_;
};

}  // namespace morva
