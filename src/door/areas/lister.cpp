#include "door/areas/lister.h"

#include <array>
#include <optional>

#include "door/areas/area_listing.h"
#include "door/areas/area_menu.h"
#include "door/areas/maintenance.h"
#include "door/areas/new_files_scan.h"
#include "door/areas/tags.h"
#include "door/session/console.h"
#include "door/session/external.h"
#include "door/session/guard.h"
#include "formats/text.h"
#include "platform/dos/dos_find.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

constexpr int kTableRows = 22;
constexpr int kNameColumns = 12;
constexpr int kSizeColumn = 13;
constexpr int kSizeColumns = 8;
const std::string kEsc = "\x1b";

// The rows 1 to 22 of the screen image, read when the lister starts.
class RowTable {
 public:
  explicit RowTable(const AreaSession& door) : wrap_(door.lister.WrapRows) {
    for (int r = 1; r <= kTableRows; ++r) rows_[static_cast<size_t>(r)] = ReadScreenRow(door, r);
  }
  const ScreenRow& Row(int64_t r) const { return rows_[static_cast<size_t>(r)]; }
  bool InTable(int64_t r) const { return r >= 1 && r <= kTableRows; }
  // A wrap row (the tail of a long line) is never a file row, and counts as beginning with
  // a blank.
  bool Wrap(int64_t r) const { return InTable(r) && wrap_[static_cast<size_t>(r)]; }
  bool FileRow(int64_t r) const { return InTable(r) && !Wrap(r) && Row(r).FileRow; }
  bool BeginsWithBlank(int64_t r) const { return InTable(r) && (Wrap(r) || Row(r).Name[0] == ' '); }
  bool EndRow(int64_t r) const { return InTable(r) && Row(r).Name.starts_with("End "); }
  // The up key's stop: a row that does not begin with a blank and has a "." in its name.
  bool UpStop(int64_t r) const {
    return InTable(r) && !BeginsWithBlank(r) && Row(r).Name.find('.') != std::string::npos;
  }
  bool AnyFileRow() const {
    for (int r = 1; r <= kTableRows; ++r) {
      if (FileRow(r)) return true;
    }
    return false;
  }

 private:
  std::array<ScreenRow, kTableRows + 1> rows_{};
  std::array<bool, 26> wrap_{};
};

std::string CursorTo(int64_t row) {
  return kEsc + "[" + NumberText(row) + ";1H";
}

bool AnsiCaller(const AreaSession& door) {
  return door.session.GraphicsMode == "1";
}

// The sysop's commands work on the file under the cursor: an ANSI caller's only.
bool MaintCommands(const AreaSession& door) {
  return door.areaMenu.MaintMode && !door.lister.NewFilesMode && AnsiCaller(door);
}

// A key from GetKey, upper-cased (an extended key stays as it is).
std::string ReadKeyUpper(AreaSession& door) {
  std::string key = GetKey(door, true);
  return key.size() == 1 ? UpperAscii(key) : key;
}

void RecomputeTagMinutes(AreaSession& door) {
  door.tags.TagMinutes = TagMinutesFor(door.tags.TagK, door.session.ConnectBaud);
}

// The sysop commands of the cursor loop; nothing when `key` is none of them (or when the
// kill is not confirmed).
ListingStep MaintCursorCommand(AreaSession& door, const std::string& key) {
  const bool tags = door.tags.TagCount > 0;
  if (key == "D" && tags) return ListerExit::kDateStamp;
  if (key == "M" && tags) return ListerExit::kMoveTags;
  if (key == "E") return ListerExit::kEditDescription;
  if (key == "K" && ConfirmKill(door)) return ListerExit::kKillFile;
  if (key == "S") return ListerExit::kSortList;
  return std::nullopt;
}

// A tag refused with a 12-character message over the name; the caller's next key (as
// typed) is returned.
std::string Refuse(AreaSession& door, const ScreenRow& row, const std::string& message) {
  const ColorValues& c = door.colors;
  SendText(door, c.ColorHighlight + message);
  SendText(door, CursorTo(door.lister.CursorRow));
  door.session.Answer = GetKey(door, true);
  SendText(door, c.ColorBrightCyan + row.Name);
  return door.session.Answer;
}

// What "T" did: refused the tag for the ratio (the listing is left for the main menu), or
// passed on a key that is to go on through the key handling (after a refusal that passes
// its key on); neither when the cursor loop simply goes on.
struct TagOutcome {
  bool ratioExceeded = false;
  std::optional<std::string> passOn;
};

// "T": tags or untags the file on CursorRow.
TagOutcome TagOrUntag(AreaSession& door, const RowTable& table) {
  const ScreenRow& row = table.Row(door.lister.CursorRow);
  const ColorValues& c = door.colors;
  // In the new-files scan the file belongs to the area its row was shown from.
  if (door.lister.NewFilesMode) {
    door.areaMenu.CurrentArea = NewFilesRowArea(door, door.lister.CursorRow);
  }
  const AccessibleArea* area = CurrentAreaRecord(door);
  if (area == nullptr) return {};

  if (area->FreeArea != "Y" && !door.session.RatioExempt &&
      static_cast<float>(door.settings.FileRatio) < door.lister.CurrentRatio) {
    SendText(door, Crlf + c.ColorBrightRed +
                       "Sorry Your Upload/Download Ratio has been exceeded, Upload a few good "
                       "programs!" +
                       Crlf);
    Pause(door);
    return TagOutcome{true, std::nullopt};
  }
  if (row.Size == 0) return {};

  TagList& tags = door.tags;
  const std::string path = area->DlPath + row.Name;
  const int index = FindTag(tags, path);
  if (index >= 0) {
    SendText(door, c.ColorBrightCyan + row.Name);
    RemoveTag(tags, index);
    RecomputeTagMinutes(door);
    ShowStatusLine(door);
    return {};
  }

  const bool maint = door.areaMenu.MaintMode;
  const int64_t k = row.Size / 1024;
  if (!maint && tags.TagK + k >= door.session.DailyKLeft)
    return {false, Refuse(door, row, "Over Limit  ")};
  // A refused tag leaves TagK as it was and the minutes worked out for it.
  if (tags.TagCount >= kMaxTags) {
    RecomputeTagMinutes(door);
    Refuse(door, row, "Tag Limit!!!");
    return {};
  }
  if (!maint && TagMinutesFor(tags.TagK + k, door.session.ConnectBaud) > door.session.TimeLeft) {
    RecomputeTagMinutes(door);
    return {false, Refuse(door, row, "No More Time")};
  }
  SendText(door, CursorTo(door.lister.CursorRow) + c.ColorHighlight + row.Name);
  TagEntry entry;
  entry.Path = path;
  entry.Size = row.Size;
  if (maint) {
    entry.MoveName = RightTrim(row.Name);
    entry.MoveSource = area->DlPath;
  }
  AddTag(tags, entry);
  RecomputeTagMinutes(door);
  ShowStatusLine(door);
  door.lister.CursorRow += 1;
  if (table.BeginsWithBlank(door.lister.CursorRow)) door.lister.CursorRow += 1;
  return {};
}

// "C" in the cursor loop: the highlighted names on the screen lose their highlight, the
// tag list is emptied.
void ClearTagsOnScreen(AreaSession& door, const RowTable& table) {
  for (int64_t i = 0; i < door.tags.TagCount && i < kMaxTags; ++i) {
    const std::string& path = door.tags.Entries[static_cast<size_t>(i)].Path;
    for (int r = 1; r <= kTableRows; ++r) {
      // The scan's rows come from several areas.
      const int64_t area =
          door.lister.NewFilesMode ? NewFilesRowArea(door, r) : door.areaMenu.CurrentArea;
      const bool inArea = area >= 1 && area <= static_cast<int64_t>(door.areas.Accessible.size());
      const std::string directory =
          inArea ? door.areas.Accessible[static_cast<size_t>(area - 1)].DlPath : std::string();
      if (!table.Wrap(r) && directory + table.Row(r).Name == path) {
        SendText(door, CursorTo(r) + door.colors.ColorBrightCyan + table.Row(r).Name);
      }
    }
  }
  EmptyTagList(door.tags);
  ShowStatusLine(door);
}

// Puts CursorRow on a file row (there is at least one).
void SettleCursor(AreaSession& door, const RowTable& table) {
  int64_t& row = door.lister.CursorRow;
  for (;;) {
    if (row < 1) {
      row = 1;
      door.session.Answer.clear();
    }
    if (row > kTableRows) row = 1;
    if (table.EndRow(row)) row = 1;
    if (table.FileRow(row)) return;
    row += 1;
  }
}

// The cursor loop of an ANSI caller. Nothing when the listing goes on with the next page.
ListingStep CursorLoop(AreaSession& door, const RowTable& table) {
  int64_t& row = door.lister.CursorRow;
  for (;;) {
    if (!table.AnyFileRow()) return ListerCommand(door, ReadKeyUpper(door));
    SettleCursor(door, table);
    SendText(door, CursorTo(row));
    std::string key = ReadKeyUpper(door);
    if (MaintCommands(door)) {
      if (const ListingStep exit = MaintCursorCommand(door, key)) return exit;
    }

    if (key == "C") ClearTagsOnScreen(door, table);
    if (key == "T") {
      TagOutcome tagged = TagOrUntag(door, table);
      if (tagged.ratioExceeded) return ListerExit::kRatioExceeded;
      if (!tagged.passOn) continue;
      key = *tagged.passOn;
    } else {
      SendText(door, CursorTo(row));
    }

    if (key == "Q") return ListerExit::kQuit;
    if (key == "\r" || key == "D" || key == "U" || key == "V") {
      SendText(door, door.colors.ColorCyan + kEsc + "[22;1H" + kEsc + "[K" + kEsc + "[23;1H" +
                         kEsc + "[K");
      return ListerCommand(door, key);
    }
    if (key == std::string(1, '\0') || key == kEsc) {
      // The second half of an extended key, or the "[" of a cursor sequence whose final
      // letter then comes as the next key.
      const std::string next = GetKey(door, true);
      key = key == kEsc ? next : std::string(1, '\0') + next;
    }
    if (key == ExtendedKey(scan::kDown) || key == "B" || key == "P" || key == "2") {
      row += 1;
      if (table.BeginsWithBlank(row)) row += 1;
    } else if (key == "Z" && !door.settings.ZipViewer.empty()) {
      return ListerExit::kZipView;
    } else if (key == ExtendedKey(scan::kUp) || key == "A" || key == "H" || key == "8") {
      for (;;) {
        if (row > 1) row -= 1;
        if (row <= 1 || table.UpStop(row)) break;
      }
    }
  }
}

void SendCommandBar(AreaSession& door) {
  const ColorValues& c = door.colors;
  auto item = [&c](const std::string& letter, const std::string& word) {
    return c.ColorYellow + letter + c.ColorBrightMagenta + word;
  };
  if (MaintCommands(door)) {
    SendText(door, Crlf + item("M", ")oveTags ") + item("E", ")dit "));
    SendText(door, item("K", ")ill ") + item("S", ")ort ") + item("D", ")ateTags "));
  } else {
    SendText(door, Crlf + item("D", ")ownload "));
    SendText(door, item("U", ")pload "));
    if (door.settings.VirusScan == "E") SendText(door, item("V", ")irus Scan "));
  }
  if (!door.areaMenu.MaintMode && !door.settings.ZipViewer.empty()) {
    SendText(door, item("Z", ")ip View "));
  }
  if (AnsiCaller(door)) {
    SendText(door, item("8", ")Up ") + item("2", ")Dn "));
    SendText(door, item("T", ")ag/Untag ") + item("C", ")lrTags "));
  }
  SendText(door, item("Q", ")uit") + c.ColorYellow + " >");
}

}  // namespace

ScreenRow ReadScreenRow(const AreaSession& door, int row) {
  const TextScreen& screen = door.local.Screen();
  ScreenRow out;
  out.Name = screen.Text(row, 1, kNameColumns);
  std::string size = screen.Text(row, kSizeColumn, kSizeColumns);
  // A size of more than eight digits runs on past column 20: read it whole.
  for (int col = kSizeColumn + kSizeColumns;
       col <= kScreenCols && !size.empty() && size.back() >= '0' && size.back() <= '9'; ++col) {
    const Cell cell = screen.At(row, col);
    if (cell.ch < '0' || cell.ch > '9') break;
    size += static_cast<char>(cell.ch);
  }
  size = Trim(UpperAscii(size));
  if (size.empty() || size[0] < '0' || size[0] > '9') size = "0";
  out.SizeText = size;
  const int64_t bytes = BasicVal(size);
  out.Size = bytes > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
  out.FileRow = out.Name[0] != ' ' && out.Name.find('.') != std::string::npos &&
                !out.Name.starts_with("End ");
  return out;
}

void ShowStatusLine(AreaSession& door) {
  const ColorValues& c = door.colors;
  TagList& tags = door.tags;
  if (tags.TagCount == 0) tags.TagMinutes = 0;
  SendText(door, c.ColorReset + kEsc + "[22;1H" + kEsc + "[K " + c.ColorCyan + "Tags:");
  SendText(door, c.ColorCyan + NumberText(tags.TagCount) + " Tag K:" + NumberText(tags.TagK) +
                     " Limit K:" + NumberText(door.session.DailyKLeft) + " DLTime:" +
                     NumberText(tags.TagMinutes) + " RemTime:" + NumberText(door.session.TimeLeft));
}

ListingStep RunLister(AreaSession& door) {
  if (door.tags.TagCount < 0) door.tags.TagCount = 0;
  if (AnsiCaller(door)) {
    SendText(door, Crlf);
    ShowStatusLine(door);
  }
  SendCommandBar(door);
  if (!AnsiCaller(door)) {
    door.lister.WrapRows = {};
    const std::string key = ReadKeyUpper(door);
    door.lister.PageLines = 0;
    return ListerCommand(door, key);
  }
  door.lister.PageLines = 1;
  ShowStatusLine(door);
  const RowTable table(door);
  // The next page starts on a cleared screen.
  door.lister.WrapRows = {};
  door.lister.CursorRow = 1;
  return CursorLoop(door, table);
}

ListingStep ListerCommand(AreaSession& door, const std::string& key) {
  if (MaintCommands(door)) {
    if (key == "M" && door.tags.TagCount > 0) return ListerExit::kMoveTags;
    if (key == "E") return ListerExit::kEditDescription;
    if (key == "D") return ListerExit::kDateStamp;
  }
  if (key == "C") ResetTagCount(door.tags);
  if (key == "D") return ListerExit::kDownload;
  if (key == "U") return ListerExit::kUpload;
  if (key == "Z" && !door.settings.ZipViewer.empty()) return ListerExit::kZipView;
  if (key == "V" && door.settings.VirusScan == "E") return ListerExit::kVirusCheck;
  if (key == "Q") return ListerExit::kQuit;
  ClearScreen(door);
  return std::nullopt;
}

Place LeaveListing(AreaSession& door, ListerTransfers& transfers, ListerExit exit, Place end) {
  switch (exit) {
    case ListerExit::kQuit:
      return end;
    case ListerExit::kRatioExceeded:
      return Place::kMainMenu;
    case ListerExit::kDownload:
      return transfers.Download(door.lister.CurrentRatio);
    case ListerExit::kUpload:
      return transfers.Upload(door.areaMenu.CurrentArea);
    case ListerExit::kVirusCheck:
      return transfers.VirusCheck();
    case ListerExit::kZipView:
      RunZipViewer(door);
      return Place::kMainMenu;
    case ListerExit::kMoveTags:
      return MoveTags(door);
    case ListerExit::kEditDescription:
      return EditDescription(door);
    case ListerExit::kKillFile:
      return KillFile(door);
    case ListerExit::kSortList:
      return SortList(door);
    case ListerExit::kDateStamp:
      DateStamp(door);
      return Place::kListArea;
  }
  return end;
}

}  // namespace morva
