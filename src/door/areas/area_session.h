#pragma once
// The file areas' part of the door's state (door/areas owns it: the area menu, the
// listing, the tag list and the lister keep their values here), on top of the session
// part. The area lists are filled at start-up; door/transfers reads them and the tag list.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "door/session/session.h"

namespace morva {

// An area of the accessible-area list: one the caller may use (flag and security passed).
struct AccessibleArea {
  std::string DlPath;  // upper-cased, ends in "\"
  std::string AreaName;
  std::string AreaSecurity;  // decimal text without blanks
  std::string AreaFlag;
  std::string FreeArea;
  std::string UlPath;  // upper-cased, ends in "\"
  std::string FilesBbsPath;
  std::string GlobalSearch;
};

// An area of the all-area list (every area of the table).
struct AllArea {
  std::string DlPath;  // right-trimmed, ends in "\", case kept
  std::string FilesBbsPath;
  std::string GlobalSearch;
};

struct AreaLists {
  // The areas this caller may use, in table order; area n is Accessible[n - 1].
  std::vector<AccessibleArea> Accessible;
  // Download directories to search: the accessible areas, plus one when TapeSupport is
  // "E", whose download path is TapeDlPath (searched like an area, never shown in menus).
  int64_t DownloadDirCount = 0;
  std::string TapeDlPath;
  // Every area of the table, in table order.
  std::vector<AllArea> All;
};

// The area menu's session values.
struct AreaMenuState {
  int64_t CurrentArea = 0;  // the area chosen last, 1..N (0 before the first choice)
  bool MaintMode = false;   // sysop maintenance mode, switched by "!" in the area menu
  bool MoveMode = false;    // the next area chosen is the target of a move of tagged files
  int64_t LastCallKey = 0;  // the caller's last call as a date key (DateKey)
};

// One tagged file.
struct TagEntry {
  std::string Path;   // the area's download directory + the 12-character name field as shown
  uint32_t Size = 0;  // bytes, as the listing showed them
  // Maintenance mode only: the name field without its trailing blanks and the download
  // directory the file was tagged in.
  std::string MoveName;
  std::string MoveSource;
};

inline constexpr int kMaxTags = 30;

// The session's tag list. Entries 1..TagCount are live (Entries[0..TagCount - 1]); where
// only the count is lowered, the entries behind it stay in memory.
struct TagList {
  std::array<TagEntry, kMaxTags> Entries{};
  int64_t TagCount = 0;
  int64_t TagK = 0;        // the live entries' sizes, each divided by 1024, added up
  int64_t TagMinutes = 0;  // estimated download minutes for TagK
};

// The lister's state between pages, and the file list being read.
struct ListerState {
  int64_t PageLines = 0;      // rows sent on the current page; the lister runs at 22
  int64_t CursorRow = 1;      // screen row of the lister's cursor, 1..22
  bool NewFilesMode = false;  // on while the new-files scan runs
  // While the scan runs, for each screen row 1 to 25 of the page on the screen: the area
  // (1..N) whose entry was shown starting on that row, 0 for a row no entry started on.
  // The lister tags a file in the area it was shown from, whatever other area holds a file
  // of that name.
  std::array<int64_t, 26> RowArea{};
  // For each screen row 1 to 25 of the page on the screen: true for a row that holds the
  // wrapped-over tail of a line longer than the screen is wide, never a file's name.
  std::array<bool, 26> WrapRows{};
  // The caller's download ratio as the main menu last worked it out, given to the listing
  // that runs the lister (a tag is refused above FileRatio).
  float CurrentRatio = 0.0f;
};

// The session part and the file areas' part: what the functions of door/areas take.
struct AreaSession : Session {
  using Session::Session;

  AreaLists areas;
  AreaMenuState areaMenu;
  TagList tags;
  ListerState lister;
};

}  // namespace morva
