/*
 * Reads one area's file list line by line and sends it to the caller, with sizes and dates looked
 * up on disk. Rows go out through SendListingText, where a key pressed meanwhile becomes a lister
 * command, and PageLines counts them until CheckPageEnd hands over to the lister. The open file
 * belongs to ListArea; door.lister.OpenList only points to it, so that CloseAreaFiles can reach
 * it. ListArea has no normal return: it ends in GoAreaMenu or another exception.
 */
#include "door/areas/area_listing.h"

#include <optional>

#include "door/areas/area_menu.h"
#include "door/areas/lister.h"
#include "door/areas/tags.h"
#include "door/session/console.h"
#include "door/session/control.h"
#include "platform/dos/ascii.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_system.h"

namespace morva {

namespace {

// Tested for equality, so rows must be counted and checked one at a time: a step from 21 to 23
// would miss the page end.
constexpr int64_t kPageEnd = 22;
// Run-time error for reading a file that was never opened.
constexpr int kBadFileNumber = 52;
// Continuation rows of a description start under the description column: 12 + 7 + 1 + 8 + 1.
const std::string kDescriptionIndent(29, ' ');

void SendDescriptionRow(Door& door, std::string_view lead, std::string_view piece) {
  // Counted before sending, so a command started by a key during this row already finds it in
  // PageLines.
  door.lister.PageLines += 1;
  SendListingText(door, door.colors.ColorWhite + std::string(lead) + std::string(piece) + Crlf);
  CheckPageEnd(door);
}

}  // namespace

void SendListingText(Door& door, std::string_view text) {
  std::string key;
  SendInterruptible(door, text, door.session.HotKeySet, key);
  if (!key.empty()) ListerCommand(door, key.size() == 1 ? UpperAscii(key) : key);
}

void CheckPageEnd(Door& door) {
  if (door.lister.PageLines == kPageEnd) RunLister(door);
}

void CloseAreaFiles(Door& door) {
  DosFile* open = door.lister.OpenList;
  // Cleared before Close, so no pointer to the file stays behind if Close throws, and a second
  // call does nothing.
  door.lister.OpenList = nullptr;
  if (open != nullptr) open->Close();
}

EntryFields BuildEntryFields(const Door& door, std::string_view directory, const ListEntry& entry) {
  return BuildEntryFields(door, ResolvedDirectory(directory), entry);
}

EntryFields BuildEntryFields(const Door& door, const ResolvedDirectory& directory,
                             const ListEntry& entry) {
  EntryFields fields;
  fields.NameField = NameField(entry.Name);
  fields.Description = entry.Description;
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

void ShowEntry(Door& door, const EntryFields& fields, std::string_view directory) {
  const ColorValues& c = door.colors;
  // The name field is padded, so its blanks are cut off before the tag lookup.
  const bool tagged = IsListedFileTagged(door.tags, directory, RightTrim(fields.NameField));
  SendListingText(door, (tagged ? c.ColorHighlight : c.ColorBrightCyan) + fields.NameField +
                            c.ColorBrightRed + fields.SizeField + " " + c.ColorBrightBlue +
                            fields.DateField + fields.Marker);
  const std::vector<std::string> rows = DescriptionRows(fields.Description);
  for (size_t i = 0; i < rows.size(); ++i) {
    // The first row continues the line that holds the name, size and date, so it gets no indent.
    SendDescriptionRow(door, i == 0 ? std::string_view() : kDescriptionIndent, rows[i]);
  }
}

void ListArea(Door& door) {
  const AccessibleArea* area = CurrentAreaRecord(door);
  if (area == nullptr) throw GoAreaMenu{};
  const bool maint = door.areaMenu.MaintMode;
  const bool exists = FileExists(area->FilesBbsPath);
  if (!exists && !maint) throw GoAreaMenu{};

  std::optional<DosFile> list;
  if (exists) {
    list.emplace(DosFile::Open(area->FilesBbsPath, OpenMode::kInput,
                               maint ? ShareMode::kExclusive : ShareMode::kShared));
  }
  // Declared after the list and so destroyed first: OpenList is cleared before the file goes, also
  // when an exception leaves this function.
  OpenListMark mark(door, list ? &*list : nullptr);

  // Starting at 1, the first page is full after 21 counted rows.
  door.lister.PageLines = 1;
  ClearScreen(door);
  // Reached only in maintenance mode, as a missing list has otherwise gone to the area menu.
  if (!list) throw DosError(kBadFileNumber, "reading a file list that is not open");

  const std::string directory = area->DlPath;
  // The area's directory is mapped once for the whole listing; each name is looked up in
  // it.
  const ResolvedDirectory resolved(directory);
  std::string line;
  while (list->ReadLine(line)) {
    switch (ClassifyListLine(line)) {
      case ListLineKind::kEmpty:
        break;
      case ListLineKind::kOwnName:
        continue;  // no page check for this line
      case ListLineKind::kComment:
        SendListingText(door, door.colors.ColorCyan + line + Crlf);
        door.lister.PageLines += 1;
        break;
      case ListLineKind::kEntry:
        ShowEntry(door, BuildEntryFields(door, resolved, SplitListEntry(line)), directory);
        break;
    }
    CheckPageEnd(door);
  }
  // Closed before the last lister run, so the list is not held open while the caller decides.
  CloseAreaFiles(door);
  SendListingText(door, door.colors.ColorBrightRed + "End of List...");
  RunLister(door);
  throw GoAreaMenu{};
}

}  // namespace morva
