#include "door/areas/new_files_scan.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "door/areas/area_listing.h"
#include "door/areas/file_list.h"
#include "door/areas/lister.h"
#include "door/session/console.h"
#include "door/session/error_trap.h"
#include "door/session/guard.h"
#include "door/session/shared_file.h"
#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

constexpr int kDateLength = 9;
constexpr int64_t kPageEnd = 22;
// While a list is read, a key is looked for every 64 lines: a look costs system calls and
// clock readings, as much as reading the lines themselves, and 64 lines take microseconds.
constexpr int64_t kLinesPerKeyLook = 64;

// NewFilesMode, for as long as the scan runs; the rows' areas start empty.
class ScanScope {
 public:
  explicit ScanScope(AreaSession& door) : door_(door) {
    door_.lister.NewFilesMode = true;
    door_.lister.RowArea.fill(0);
  }
  ~ScanScope() { door_.lister.NewFilesMode = false; }
  ScanScope(const ScanScope&) = delete;
  ScanScope& operator=(const ScanScope&) = delete;

 private:
  AreaSession& door_;
};

// True when the caller typed a key while the door searches: that ends the scan in the main
// menu.
bool KeyTyped(AreaSession& door) {
  return !GetKey(door, false).empty();
}

bool IsListItself(std::string_view name) {
  return name.find("FILES.BBS") != std::string_view::npos ||
         name.find("FILES.BAK") != std::string_view::npos;
}

// The name of a file-entry line: the characters before its first blank.
std::string_view EntryName(std::string_view line) {
  return line.substr(0, line.find(' '));
}

// The rows an area contributes: its new files, in directory order, each with the first
// entry line of the list naming it. The directory is read once, the list once (and only
// when a file is new), shared, and closed before this returns. Nothing when a key was
// typed meanwhile.
std::optional<std::vector<EntryFields>> ReadNewEntries(AreaSession& door,
                                                       const AccessibleArea& area, int64_t since) {
  std::vector<FoundFile> fresh;
  DirectorySearch search;
  for (bool found = search.FindFirst(area.DlPath + "*.*"); found; found = search.FindNext()) {
    const FoundFile& file = search.Current();
    if (!IsListItself(file.name) && DateKeyOf(file.modified) >= since) fresh.push_back(file);
  }
  if (KeyTyped(door)) return std::nullopt;
  if (fresh.empty() || !FileExists(area.FilesBbsPath)) return std::vector<EntryFields>{};

  // Directory names are upper-cased and unique; the list's names are compared upper-cased.
  std::unordered_map<std::string, size_t> wanted;
  for (size_t i = 0; i < fresh.size(); ++i) wanted.emplace(fresh[i].name, i);
  std::vector<std::optional<ListEntry>> entries(fresh.size());
  size_t missing = fresh.size();
  {
    // Another node's rewrite is waited out; a list held longer is the share error.
    DosFile list = OpenWhenFree(door, area.FilesBbsPath, OpenMode::kInput, ShareMode::kShared, 128,
                                kBusyListWaitMs);
    list.KeepInnerCtrlZ();  // a Ctrl-Z ends a list only as its last byte
    std::string line;
    std::string name;
    int64_t lines = 0;
    while (missing > 0 && list.ReadLine(line)) {
      if (++lines % kLinesPerKeyLook == 0 && KeyTyped(door)) return std::nullopt;
      if (ClassifyListLine(line) != ListLineKind::kEntry) continue;
      name.assign(EntryName(line));
      for (char& ch : name) ch = UpperAscii(ch);
      const auto it = wanted.find(name);
      if (it == wanted.end() || entries[it->second]) continue;
      entries[it->second] = SplitListEntry(line);
      --missing;
    }
  }

  std::vector<EntryFields> rows;
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (!entries[i]) continue;
    const FoundFileInfo info = GetFoundFileInfo(fresh[i]);
    EntryFields fields;
    fields.NameField = NameField(ShownListText(entries[i]->Name));
    fields.SizeField = SizeField(info.size);
    fields.DateField = info.date;
    fields.Marker = " ";
    fields.Description = ShownListText(entries[i]->Description);
    rows.push_back(std::move(fields));
  }
  return rows;
}

ListingStep RunListerWhenFull(AreaSession& door) {
  if (door.lister.PageLines >= kPageEnd) return RunLister(door);
  return std::nullopt;
}

// The scan's own share report: no pause, the scan goes on with the next area.
void ReportShareError(AreaSession& door) {
  ClearScreen(door);
  SendText(door, Crlf + door.colors.ColorBrightRed +
                     "Share Error, File in use in this area , Try again later..." + Crlf);
  // The page now holds the message: the rows go on below it.
  door.lister.PageLines = 3;
  door.lister.WrapRows = {};
}

std::string AskForDate(AreaSession& door) {
  const ColorValues& c = door.colors;
  std::string date = door.user.UserLastDate.substr(0, 8);
  ClearScreen(door);
  SendText(door, c.ColorBrightGreen + "Check For New Files From [" + c.ColorCyan + date +
                     c.ColorBrightGreen + "]" + c.ColorBrightCyan + " >");
  const std::string answer = InputLine(door, "", kDateLength, c.ColorHighlight);
  if (!answer.empty()) date = answer;
  return date;
}

// The scan itself, NewFilesMode on while it runs; returns what the lister left it for
// (kQuit at its end or on a key).
ListerExit RunScan(AreaSession& door) {
  ScanScope scope(door);
  door.lister.PageLines = 1;
  door.session.HotKeySet = door.settings.HotKeys == "E" ? "DUVQM" : "";
  const int64_t newSinceKey = DateKeyFromText(AskForDate(door));
  ClearScreen(door);
  door.lister.WrapRows = {};

  const ColorValues& c = door.colors;
  std::array<int64_t, 26>& rowArea = door.lister.RowArea;
  for (size_t a = 0; a < door.areas.Accessible.size(); ++a) {
    const AccessibleArea& area = door.areas.Accessible[a];
    if (area.GlobalSearch == "N") continue;
    std::string dropped;
    const std::string nameLine = c.ColorBrightGreen + " " + LeftTrim(area.AreaName) + Crlf;
    const int64_t nameRows = ScreenRows(nameLine);
    if (const ListingStep exit = MakeRoom(door, nameRows)) return *exit;
    SendInterruptible(door, nameLine, door.session.HotKeySet, dropped);
    CountLineRows(door, nameRows);
    if (const ListingStep exit = RunListerWhenFull(door)) return *exit;

    std::optional<std::vector<EntryFields>> rows;
    try {
      rows = ReadNewEntries(door, area, newSinceKey);
    } catch (const DosError& error) {
      if (error.number() != kShareErrorPermission && error.number() != kShareErrorAccess) throw;
      ReportShareError(door);
      continue;
    }
    if (!rows) return ListerExit::kQuit;
    for (const EntryFields& fields : *rows) {
      // A first row that does not fit ends the page before the row is noted.
      if (const ListingStep exit = MakeRoom(door, EntryHeadRows(door, fields))) return *exit;
      const int row = GetCursor(door).row;
      if (row >= 0 && row < static_cast<int>(rowArea.size())) {
        rowArea[static_cast<size_t>(row)] = static_cast<int64_t>(a) + 1;
      }
      if (const ListingStep exit = ShowEntry(door, fields, area.DlPath)) return *exit;
      if (const ListingStep exit = RunListerWhenFull(door)) return *exit;
    }
  }
  if (const ListingStep exit = SendListingText(door, c.ColorBrightRed + "End Of List.....")) {
    return *exit;
  }
  return RunLister(door).value_or(ListerExit::kQuit);
}

}  // namespace

int64_t NewFilesRowArea(const AreaSession& door, int64_t row) {
  const std::array<int64_t, 26>& rowArea = door.lister.RowArea;
  if (!door.lister.NewFilesMode || row < 0 || row >= static_cast<int64_t>(rowArea.size()) ||
      rowArea[static_cast<size_t>(row)] == 0) {
    return door.areaMenu.CurrentArea;
  }
  return rowArea[static_cast<size_t>(row)];
}

Place ScanNewFiles(AreaSession& door, ListerTransfers& transfers, float ratio) {
  door.lister.CurrentRatio = ratio;
  const ListerExit exit = RunScan(door);
  return LeaveListing(door, transfers, exit, Place::kMainMenu);
}

}  // namespace morva
