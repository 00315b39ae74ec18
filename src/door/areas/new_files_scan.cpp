#include "door/areas/new_files_scan.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "door/areas/area_listing.h"
#include "door/areas/file_list.h"
#include "door/areas/lister.h"
#include "door/areas/new_files_state.h"
#include "door/session/console.h"
#include "door/session/control.h"
#include "door/session/error_trap.h"
#include "door/session/guard.h"
#include "door/session/shared_file.h"
#include "formats/text.h"
#include "platform/dos/ascii.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_system.h"

namespace morva {

namespace {

constexpr int kDateLength = 9;
constexpr int64_t kPageEnd = 22;
// While a list is read, a key is looked for every 64 lines: a look costs system calls and
// clock readings, as much as reading the lines themselves, and 64 lines take microseconds.
constexpr int64_t kLinesPerKeyLook = 64;

// NewFilesMode and the scan's state, for as long as the scan runs.
class ScanScope {
 public:
  ScanScope(Door& door, NewFilesScanState& state) : door_(door) {
    door_.lister.NewFilesMode = true;
    door_.lister.NewFilesScan = &state;
  }
  ~ScanScope() {
    door_.lister.NewFilesMode = false;
    door_.lister.NewFilesScan = nullptr;
  }
  ScanScope(const ScanScope&) = delete;
  ScanScope& operator=(const ScanScope&) = delete;

 private:
  Door& door_;
};

// A key typed while the door searches ends the scan in the main menu.
void EndOnKey(Door& door) {
  if (GetKey(door, false).empty()) return;
  CloseAreaFiles(door);
  throw GoMainMenu{};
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
// when a file is new), shared, and closed before this returns.
std::vector<EntryFields> ReadNewEntries(Door& door, const AccessibleArea& area, int64_t since) {
  std::vector<FoundFile> fresh;
  DirectorySearch search;
  for (bool found = search.FindFirst(area.DlPath + "*.*"); found; found = search.FindNext()) {
    const FoundFile& file = search.Current();
    if (!IsListItself(file.name) && DateKeyOf(file.modified) >= since) fresh.push_back(file);
  }
  EndOnKey(door);
  if (fresh.empty() || !FileExists(area.FilesBbsPath)) return {};

  // Directory names are upper-cased and unique; the list's names are compared upper-cased.
  std::unordered_map<std::string, size_t> wanted;
  for (size_t i = 0; i < fresh.size(); ++i) wanted.emplace(fresh[i].name, i);
  std::vector<std::optional<ListEntry>> entries(fresh.size());
  size_t missing = fresh.size();
  {
    // Another node's rewrite is waited out; a list held longer is the share error.
    DosFile list = OpenWhenFree(door, area.FilesBbsPath, OpenMode::kInput, ShareMode::kShared, 128,
                                kBusyListWaitMs);
    OpenListMark mark(door, &list);
    std::string line;
    std::string name;
    int64_t lines = 0;
    while (missing > 0 && list.ReadLine(line)) {
      if (++lines % kLinesPerKeyLook == 0) EndOnKey(door);
      if (ClassifyListLine(line) != ListLineKind::kEntry) continue;
      name.assign(EntryName(line));
      for (char& ch : name) ch = UpperAscii(ch);
      const auto it = wanted.find(name);
      if (it == wanted.end() || entries[it->second]) continue;
      entries[it->second] = SplitListEntry(line);
      --missing;
    }
    CloseAreaFiles(door);
  }

  std::vector<EntryFields> rows;
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (!entries[i]) continue;
    const FoundFileInfo info = GetFoundFileInfo(fresh[i]);
    EntryFields fields;
    fields.NameField = NameField(entries[i]->Name);
    fields.SizeField = SizeField(info.size);
    fields.DateField = info.date;
    fields.Marker = " ";
    fields.Description = std::move(entries[i]->Description);
    rows.push_back(std::move(fields));
  }
  return rows;
}

void RunListerWhenFull(Door& door) {
  if (door.lister.PageLines >= kPageEnd) RunLister(door);
}

// The scan's own share report: no pause, the scan goes on with the next area.
void ReportShareError(Door& door) {
  ClearScreen(door);
  SendText(door, Crlf + door.colors.ColorBrightRed +
                     "Share Error, File in use in this area , Try again later..." + Crlf);
  // The page now holds the message: the rows go on below it.
  door.lister.PageLines = 3;
}

std::string AskForDate(Door& door) {
  const ColorValues& c = door.colors;
  std::string date = door.user.UserLastDate.substr(0, 8);
  ClearScreen(door);
  SendText(door, c.ColorBrightGreen + "Check For New Files From [" + c.ColorCyan + date +
                     c.ColorBrightGreen + "]" + c.ColorBrightCyan + " >");
  const std::string answer = InputLine(door, "", kDateLength, c.ColorHighlight);
  if (!answer.empty()) date = answer;
  return date;
}

}  // namespace

int64_t NewFilesRowArea(const Door& door, int64_t row) {
  const NewFilesScanState* state = door.lister.NewFilesScan;
  if (state == nullptr || row < 0 || row >= static_cast<int64_t>(state->RowArea.size()) ||
      state->RowArea[static_cast<size_t>(row)] == 0) {
    return door.areaMenu.CurrentArea;
  }
  return state->RowArea[static_cast<size_t>(row)];
}

void ScanNewFiles(Door& door) {
  NewFilesScanState state;
  ScanScope scope(door, state);
  door.lister.PageLines = 1;
  door.session.HotKeySet = door.settings.HotKeys == "E" ? "DUVQM" : "";
  state.NewSinceKey = DateKeyFromText(AskForDate(door));
  ClearScreen(door);

  const ColorValues& c = door.colors;
  for (size_t a = 0; a < door.areas.Accessible.size(); ++a) {
    const AccessibleArea& area = door.areas.Accessible[a];
    if (area.GlobalSearch == "N") continue;
    std::string dropped;
    SendInterruptible(door, c.ColorBrightGreen + " " + LeftTrim(area.AreaName) + Crlf,
                      door.session.HotKeySet, dropped);
    door.lister.PageLines += 1;
    RunListerWhenFull(door);

    std::vector<EntryFields> rows;
    try {
      rows = ReadNewEntries(door, area, state.NewSinceKey);
    } catch (const DosError& error) {
      if (error.number() != kShareErrorPermission && error.number() != kShareErrorAccess) throw;
      ReportShareError(door);
      continue;
    }
    for (const EntryFields& fields : rows) {
      const int row = GetCursor(door).row;
      if (row >= 0 && row < static_cast<int>(state.RowArea.size())) {
        state.RowArea[static_cast<size_t>(row)] = static_cast<int64_t>(a) + 1;
      }
      ShowEntry(door, fields, area.DlPath);
      RunListerWhenFull(door);
    }
  }
  SendListingText(door, c.ColorBrightRed + "End Of List.....");
  RunLister(door);
  throw GoMainMenu{};
}

}  // namespace morva
