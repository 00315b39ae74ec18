#include "door/areas/area_listing.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "door/areas/area_menu.h"
#include "door/areas/list_reader.h"
#include "door/areas/lister.h"
#include "door/areas/tags.h"
#include "door/session/console.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

// Tested for equality, so rows must be counted and checked one at a time: a step from 21 to 23
// would miss the page end.
constexpr int64_t kPageEnd = 22;
// Run-time error for reading a file that was never opened.
constexpr int kBadFileNumber = 52;
// Continuation rows of a description start under the description column: 12 + 7 + 1 + 8 + 1.
const std::string kDescriptionIndent(29, ' ');

std::string EntryHead(const ColorValues& c, const EntryFields& fields, bool tagged) {
  return (tagged ? c.ColorHighlight : c.ColorBrightCyan) + fields.NameField + c.ColorBrightRed +
         fields.SizeField + " " + c.ColorBrightBlue + fields.DateField + fields.Marker;
}

}  // namespace

ListingStep SendListingText(AreaSession& door, std::string_view text) {
  std::string key;
  SendInterruptible(door, text, door.session.HotKeySet, key);
  if (key.empty()) return std::nullopt;
  return ListerCommand(door, key.size() == 1 ? UpperAscii(key) : key);
}

ListingStep CheckPageEnd(AreaSession& door) {
  if (door.lister.PageLines >= kPageEnd) return RunLister(door);
  return std::nullopt;
}

ListingStep MakeRoom(AreaSession& door, int64_t rows) {
  const int64_t lines = door.lister.PageLines;
  if (lines > 1 && lines + rows > kPageEnd) return RunLister(door);
  return std::nullopt;
}

void CountLineRows(AreaSession& door, int64_t rows) {
  ListerState& lister = door.lister;
  for (int64_t r = lister.PageLines + 1; r < lister.PageLines + rows; ++r) {
    if (r >= 0 && r < static_cast<int64_t>(lister.WrapRows.size())) {
      lister.WrapRows[static_cast<size_t>(r)] = true;
    }
  }
  lister.PageLines += rows;
}

int64_t EntryHeadRows(const AreaSession& door, const EntryFields& fields) {
  return ScreenRows(EntryHead(door.colors, fields, false) + DescriptionRows(fields.Description)[0]);
}

EntryFields BuildEntryFields(const AreaSession& door, std::string_view directory,
                             const ListEntry& entry) {
  return BuildEntryFields(door, ResolvedDirectory(directory), entry);
}

EntryFields BuildEntryFields(const AreaSession& door, const ResolvedDirectory& directory,
                             const ListEntry& entry) {
  EntryFields fields;
  fields.NameField = NameField(ShownListText(entry.Name));
  fields.Description = ShownListText(entry.Description);
  FoundFile found;
  if (IsValidDosName(entry.Name) && directory.Find(entry.Name, found)) {
    const FoundFileInfo info = GetFoundFileInfo(found);
    fields.SizeField = SizeField(info.size);
    fields.DateField = info.date;
    fields.Marker = DateKeyOf(found.modified) >= door.areaMenu.LastCallKey
                        ? door.colors.ColorBrightRed + "*"
                        : " ";
  } else {
    fields.SizeField = door.colors.ColorBrightGreen + " OFFLINE";
    fields.DateField = " ";
    fields.Marker = " ";
  }
  return fields;
}

ListingStep ShowEntry(AreaSession& door, const EntryFields& fields, std::string_view directory) {
  const ColorValues& c = door.colors;
  const bool tagged = IsListedFileTagged(door.tags, directory, RightTrim(fields.NameField));
  const std::vector<std::string> rows = DescriptionRows(fields.Description);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string row =
        c.ColorWhite + (i == 0 ? std::string() : kDescriptionIndent) + rows[i] + Crlf;
    const std::string head = i == 0 ? EntryHead(c, fields, tagged) : std::string();
    const int64_t screenRows = ScreenRows(head + row);
    if (const ListingStep exit = MakeRoom(door, screenRows)) return exit;
    if (!head.empty()) {
      if (const ListingStep exit = SendListingText(door, head)) return exit;
    }
    CountLineRows(door, screenRows);
    if (const ListingStep exit = SendListingText(door, row)) return exit;
    if (const ListingStep exit = CheckPageEnd(door)) return exit;
  }
  return std::nullopt;
}

namespace {

// A comment or continuation line as shown: cut to the rows of a page, so that a line
// longer than a page never scrolls the page away.
std::string ShownCommentLine(std::string_view line) {
  return CutToRows(ShownListText(line), kPageEnd - 1);
}

// The rows a list line fills on the screen.
int64_t RowsOf(std::string_view line) {
  switch (ClassifyListLine(line)) {
    case ListLineKind::kEmpty:
    case ListLineKind::kOwnName:
      return 0;
    case ListLineKind::kComment:
      return ScreenRows(ShownCommentLine(line));
    case ListLineKind::kEntry:
      break;
  }
  const ListEntry entry = SplitListEntry(line);
  const std::vector<std::string> rows = DescriptionRows(entry.Description);
  // The first row: the name field, 17 columns of size, date and marker, the first piece.
  const std::string fields(std::clamp<size_t>(entry.Name.size(), 12, kLongestNameField) + 17, ' ');
  return ScreenRows(fields + rows[0]) + static_cast<int64_t>(rows.size()) - 1;
}

// Sends one line of the list.
ListingStep ShowListLine(AreaSession& door, const ResolvedDirectory& resolved,
                         std::string_view directory, const std::string& line) {
  switch (ClassifyListLine(line)) {
    case ListLineKind::kEmpty:
      break;
    case ListLineKind::kOwnName:
      return std::nullopt;  // no page check for this line
    case ListLineKind::kComment: {
      const std::string shown = ShownCommentLine(line);
      const int64_t rows = ScreenRows(shown);
      if (const ListingStep exit = MakeRoom(door, rows)) return exit;
      const ListingStep exit = SendListingText(door, door.colors.ColorCyan + shown + Crlf);
      if (exit) return exit;
      CountLineRows(door, rows);
      break;
    }
    case ListLineKind::kEntry: {
      const ListingStep exit =
          ShowEntry(door, BuildEntryFields(door, resolved, SplitListEntry(line)), directory);
      if (exit) return exit;
      break;
    }
  }
  return CheckPageEnd(door);
}

// The listing of `area` to its end and the lister after it; returns what the lister left
// for (kQuit at the end). The list is closed as this returns, whichever way.
ListerExit ListOpenArea(AreaSession& door, const AccessibleArea& area, bool exists) {
  // The list is read a page at a time and let go before the page goes out, so that no
  // other node waits for this caller (nor for the sysop in maintenance mode: each of the
  // sysop's commands takes the list again for its own rewrite).
  std::optional<ListReader> list;
  if (exists) list.emplace(door, area.FilesBbsPath);

  door.lister.PageLines = 1;
  door.lister.WrapRows = {};
  ClearScreen(door);
  if (!list) throw DosError(kBadFileNumber, "reading a file list that is not open");

  const std::string directory = area.DlPath;
  // The area's directory is mapped once for the whole listing; each name is looked up in
  // it.
  const ResolvedDirectory resolved(directory);
  std::vector<std::string> page;
  for (;;) {
    // The lines that fill the rest of the page (at least one).
    page.clear();
    const int64_t room = std::max<int64_t>(1, kPageEnd - door.lister.PageLines);
    int64_t rows = 0;
    std::string line;
    while (rows < room && list->ReadLine(line)) {
      rows += RowsOf(line);
      page.push_back(std::move(line));
    }
    list->LetGo();
    if (page.empty()) break;
    for (const std::string& each : page) {
      if (const ListingStep exit = ShowListLine(door, resolved, directory, each)) return *exit;
    }
  }
  list.reset();
  if (const ListingStep exit =
          SendListingText(door, door.colors.ColorBrightRed + "End of List...")) {
    return *exit;
  }
  return RunLister(door).value_or(ListerExit::kQuit);
}

}  // namespace

std::optional<ListerExit> ListAreaPages(AreaSession& door) {
  const AccessibleArea* area = CurrentAreaRecord(door);
  if (area == nullptr) return std::nullopt;
  const bool exists = FileExists(area->FilesBbsPath);
  if (!exists && !door.areaMenu.MaintMode) return std::nullopt;
  return ListOpenArea(door, *area, exists);
}

Place ListArea(AreaSession& door, ListerTransfers& transfers, float ratio) {
  door.lister.CurrentRatio = ratio;
  const std::optional<ListerExit> exit = ListAreaPages(door);
  if (!exit) return Place::kAreaMenu;
  return LeaveListing(door, transfers, *exit, Place::kAreaMenu);
}

}  // namespace morva
