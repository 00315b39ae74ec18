#include "door/areas/maintenance.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "door/areas/area_menu.h"
#include "door/areas/file_list.h"
#include "door/areas/line_editor.h"
#include "door/areas/list_sort.h"
#include "door/areas/lister.h"
#include "door/areas/tags.h"
#include "door/session/console.h"
#include "door/session/external.h"
#include "door/session/scope_exit.h"
#include "door/session/shared_file.h"
#include "formats/files_bbs_line.h"
#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"

namespace morva {

namespace {

const std::string kEsc = "\x1b";
constexpr int kDescriptionWidth = 78;
constexpr int kEditRow = 22;

std::string CursorTo(int64_t row) {
  return kEsc + "[" + NumberText(row) + ";1H";
}

// Said on row 22 when the list holds no line for the file under the cursor.
void NothingToChange(AreaSession& door) {
  SendText(door, door.colors.ColorReset + kEsc + "[22;1H" + kEsc + "[K" +
                     door.colors.ColorBrightRed + "Not found in Files.bbs, nothing changed! ");
  Pause(door);
}

// "[12]" or "<3>" at the start of a description, or empty.
std::string LeadingCounter(std::string_view description) {
  // Only digits closed by the matching bracket make a counter: "[12] Tool" gives "[12]", while "[]
  // Tool", "[12> Tool" and "[12" give nothing.
  if (description.empty() || (description[0] != '[' && description[0] != '<')) return {};
  const char close = description[0] == '[' ? ']' : '>';
  size_t i = 1;
  while (i < description.size() && description[i] >= '0' && description[i] <= '9') ++i;
  // i still at 1 means that no digit followed the bracket. The size test stands before
  // description[i], so a text that ends in digits is not read past its end.
  if (i == 1 || i >= description.size() || description[i] != close) return {};
  return std::string(description.substr(0, i + 1));
}

// The download counter of an entry's line: its number, 0 for none (or empty brackets).
int64_t CounterValue(std::string_view line) {
  const std::string counter = LeadingCounter(DescriptionAfterName(line));
  return counter.empty() ? 0 : BasicVal(counter.substr(1, counter.size() - 2));
}

// Two spellings of one path must count as one list, or the move would hold and rewrite that list
// twice. When both files exist the file system decides; a list still to be created has no identity
// on disk, so the normalized paths are compared.
bool SameFile(std::string_view a, std::string_view b) {
  const std::filesystem::path x = HostPath(a), y = HostPath(b);
  std::error_code error;
  if (std::filesystem::exists(x, error) && std::filesystem::exists(y, error)) {
    return std::filesystem::equivalent(x, y, error);
  }
  return std::filesystem::weakly_canonical(x, error) == std::filesystem::weakly_canonical(y, error);
}

// ---- the move ---------------------------------------------------------------------------

struct FileMove {
  std::string Name;       // the file's name
  std::string SourceDir;  // the download directory it lies in
  std::string SourceList;
  size_t ListIndex = 0;  // its source list among the lists held
  bool Copied = false;
  // The download counter of its first entry as the move took the lines (from the intent).
  std::optional<int64_t> Counter;
};

// The list of the area whose download directory is `directory`.
std::string ListOfDirectory(const AreaSession& door, std::string_view directory) {
  for (const AccessibleArea& area : door.areas.Accessible) {
    if (SameHostDirectory(area.DlPath, directory)) return area.FilesBbsPath;
  }
  for (const AllArea& area : door.areas.All) {
    if (SameHostDirectory(area.DlPath, directory)) return area.FilesBbsPath;
  }
  return std::string(directory) + "FILES.BBS";
}

std::vector<FileMove> TaggedMoves(const AreaSession& door) {
  std::vector<FileMove> moves;
  for (int64_t i = 0; i < door.tags.TagCount && i < kMaxTags; ++i) {
    const TagEntry& tag = door.tags.Entries[static_cast<size_t>(i)];
    const std::string path = RightTrim(tag.Path);
    FileMove move;
    move.Name = tag.MoveName.empty() ? DosNamePart(path) : tag.MoveName;
    move.SourceDir = tag.MoveSource.empty() ? DosDirectoryPart(path) : tag.MoveSource;
    move.SourceList = ListOfDirectory(door, move.SourceDir);
    moves.push_back(move);
  }
  return moves;
}

// A move that cannot go on: the message, a key, and the area list again to choose a
// target. Nothing has been moved.
Place RefuseMove(AreaSession& door, const std::string& message) {
  SendText(door, Crlf + door.colors.ColorBrightRed + message + Crlf);
  Pause(door);
  door.areaMenu.MoveMode = true;
  return Place::kAreaList;
}

// True when `text` holds an entry line of file `name` (letter case ignored).
bool NamesEntry(const ListText& text, std::string_view name) {
  for (const ListTextLine& line : text.Lines) {
    if (ClassifyListLine(line.Text) == ListLineKind::kEntry && IsEntryOf(line.Text, name)) {
      return true;
    }
  }
  return false;
}

// The same for the list at `listPath` as it is on disk (a missing list names nothing).
bool ListNamesEntry(const std::string& listPath, std::string_view name) {
  if (!FileExists(listPath)) return false;
  DosFile file = DosFile::Open(listPath, OpenMode::kInput);
  return NamesEntry(ParseListText(file.ReadAll()), name);
}

// ---- the move's intent --------------------------------------------------------------------
//
// Before anything moves, the move writes its intent to "mvN-PID.int" in the door's
// directory (N the node, PID the process) and syncs it:
//   "MORVA MOVE" / "TARGET" TAB dir TAB list / "FILE" TAB name TAB source dir TAB source
//   list (one line a file) / "END"
// and keeps it locked (its exclusive share lock) until the move is done, when it is
// deleted. An intent whose lock nobody holds is one whose move was killed: the next
// maintenance command (or door start) finishes it file by file. A file whose entry the
// target list holds (the move had replaced the target list; the move refuses a file the
// target list already names) is moved on: its lines leave the source list, and the source
// file is deleted once the target holds the copy. Any other file is rolled back: the copy
// in the target directory is deleted while the source file is there. An intent without
// its "END" line was cut off before anything moved, and is only removed.
//
// Once the move has taken the lists, and before it replaces any, it adds the download
// counter of each file's first entry as it took the lines ("COUNTER" TAB name TAB number,
// synced). A file moved on by the recovery whose source entry has a higher counter now
// (downloads booked on the source list, or in its journal, while the move was in flight or
// since it was killed) gets the difference added to its entry in the target list.

constexpr std::string_view kIntentHeader = "MORVA MOVE";

std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find('\t', at);
    fields.emplace_back(line.substr(at, tab == std::string_view::npos ? line.npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

struct MoveIntent {
  std::string TargetDir;
  std::string TargetList;
  std::vector<FileMove> Files;
  bool Complete = false;
};

std::string IntentText(const std::vector<FileMove>& moves, const AccessibleArea& target) {
  std::string text = std::string(kIntentHeader) + "\r\n";
  text += "TARGET\t" + target.DlPath + "\t" + target.FilesBbsPath + "\r\n";
  for (const FileMove& m : moves) {
    text += "FILE\t" + m.Name + "\t" + m.SourceDir + "\t" + m.SourceList + "\r\n";
  }
  return text + "END\r\n";
}

MoveIntent ParseIntent(std::string_view bytes) {
  MoveIntent intent;
  const ListText text = ParseListText(bytes);
  if (text.Lines.empty() || text.Lines[0].Text != kIntentHeader) return intent;
  for (const ListTextLine& line : text.Lines) {
    const std::vector<std::string> f = SplitTabs(line.Text);
    if (f[0] == "TARGET" && f.size() == 3) {
      intent.TargetDir = f[1];
      intent.TargetList = f[2];
    } else if (f[0] == "FILE" && f.size() == 4) {
      FileMove m;
      m.Name = f[1];
      m.SourceDir = f[2];
      m.SourceList = f[3];
      intent.Files.push_back(m);
    } else if (f[0] == "END" && line.End == "\r\n") {
      intent.Complete = !intent.TargetDir.empty();
    } else if (f[0] == "COUNTER" && f.size() == 3 && line.End == "\r\n") {
      for (FileMove& m : intent.Files) {
        if (m.Name == f[1]) m.Counter = BasicVal(f[2]);
      }
    }
  }
  return intent;
}

// Finishes one killed move (see above).
void FinishMove(AreaSession& door, const MoveIntent& intent) {
  // The lists as the move took them: target first, each list held once.
  std::vector<std::unique_ptr<HeldList>> held;
  std::vector<ListText> texts;
  auto hold = [&](const std::string& path) -> std::optional<size_t> {
    for (size_t i = 0; i < held.size(); ++i) {
      if (SameFile(held[i]->Path(), path)) return i;
    }
    if (!FileExists(path)) return std::nullopt;
    held.push_back(std::make_unique<HeldList>(door, path));
    texts.push_back(ParseListText(held.back()->Bytes()));
    return held.size() - 1;
  };
  const std::optional<size_t> target = hold(intent.TargetList);
  std::vector<bool> onward;
  for (const FileMove& m : intent.Files) {
    const bool listed = target && NamesEntry(texts[*target], m.Name);
    onward.push_back(listed);
    if (!listed) continue;
    if (const std::optional<size_t> source = hold(m.SourceList)) {
      if (*source != *target) {
        bool entry = false;
        const std::vector<ListTextLine> lines = TakeMovedLines(texts[*source], m.Name, entry);
        // Downloads booked on the source since the move took its lines go with the file.
        const int64_t booked = entry && m.Counter ? CounterValue(lines[0].Text) - *m.Counter : 0;
        ApplyListChanges(texts[*target], std::vector<ListChange>(
                                             static_cast<size_t>(std::max<int64_t>(0, booked)),
                                             ListChange{ListChangeKind::kRaiseCounter, m.Name}));
      }
    }
  }
  // Counters booked on a source list while this holds it go on with their files, as in
  // the move itself.
  for (size_t i = 0; i < held.size(); ++i) {
    if (target && i == *target) continue;
    held[i]->CarryLateChanges([&, i](const ListChange& change) {
      if (change.Kind != ListChangeKind::kRaiseCounter) return false;
      for (size_t f = 0; f < intent.Files.size(); ++f) {
        const FileMove& m = intent.Files[f];
        if (onward[f] && SameFile(m.SourceList, held[i]->Path()) &&
            UpperAscii(m.Name) == UpperAscii(RightTrim(change.Text))) {
          AppendToListJournal(door, intent.TargetList, {change});
          return true;
        }
      }
      return false;
    });
  }
  for (size_t i = 0; i < held.size(); ++i) held[i]->Replace(JoinListText(texts[i]));
  held.clear();
  for (size_t i = 0; i < intent.Files.size(); ++i) {
    const FileMove& m = intent.Files[i];
    const std::string from = m.SourceDir + m.Name, to = intent.TargetDir + m.Name;
    if (onward[i]) {
      // The copy was whole before the target list named it; a missing one is made again.
      if (!FileExists(to) && FileExists(from)) CopyFile(from, to);
      if (FileExists(to)) DeleteFile(from);
    } else if (FileExists(from)) {
      DeleteFile(to);
    } else if (FileExists(to)) {
      // Never reached by the move's order (the source goes last); kept rather than lost.
      RenameFile(to, from);
    }
  }
}

// The checks made before anything changes: the first refusal's message, or nothing.
std::optional<std::string> RefusalOf(const std::vector<FileMove>& moves,
                                     const AccessibleArea& target) {
  for (const FileMove& m : moves) {
    if (SameHostDirectory(m.SourceDir, target.DlPath)) {
      return "Cannot Move files to same directory!";
    }
  }
  for (size_t i = 0; i < moves.size(); ++i) {
    const FileMove& m = moves[i];
    if (!IsValidDosName(m.Name) || !FileExists(m.SourceDir + m.Name)) {
      return m.Name + " is not on disk, nothing moved!";
    }
    if (FileExists(target.DlPath + m.Name)) {
      return m.Name + " is already in the target directory, nothing moved!";
    }
    if (ListNamesEntry(target.FilesBbsPath, m.Name)) {
      return m.Name + " is already listed in the target area, nothing moved!";
    }
    for (size_t j = 0; j < i; ++j) {
      if (UpperAscii(moves[j].Name) == UpperAscii(m.Name)) {
        return m.Name + " is tagged twice, nothing moved!";
      }
    }
  }
  // A target or a source that may not be written (a read-only directory, list or file)
  // would fail half-way, after other files or lists changed.
  for (const FileMove& m : moves) {
    if (!MayWriteFile(target.DlPath + m.Name) || !MayWriteFile(target.FilesBbsPath)) {
      return "Copy of " + m.Name + " failed, nothing moved!";
    }
  }
  for (const FileMove& m : moves) {
    if (!MayWriteFile(m.SourceDir + m.Name) || !MayWriteFile(m.SourceList)) {
      return m.Name + " cannot be taken out of its area, nothing moved!";
    }
  }
  return std::nullopt;
}

void DeleteCopies(const std::vector<FileMove>& moves, const AccessibleArea& target) {
  for (const FileMove& m : moves) {
    // A file that was in the target directory before the move has Copied still false and is left
    // alone.
    if (m.Copied) DeleteFile(target.DlPath + m.Name);
  }
}

// Copies every file into the target directory and checks each copy. A copy that fails
// removes the copies made; its refusal is returned.
std::optional<std::string> CopyFiles(std::vector<FileMove>& moves, const AccessibleArea& target) {
  for (FileMove& m : moves) {
    const std::string from = m.SourceDir + m.Name, to = target.DlPath + m.Name;
    bool good = false;
    // Checked again just before: a name another node put there meanwhile is not overwritten.
    if (!FileExists(to)) {
      try {
        CopyFile(from, to);  // a copy that fails leaves nothing behind
        m.Copied = true;
        good = SameDateAndSize(from, to);
      } catch (const DosError&) {
      }
    }
    if (!good) {
      DeleteCopies(moves, target);
      return "Copy of " + m.Name + " failed, nothing moved!";
    }
  }
  return std::nullopt;
}

// The move's intent, written and synced, held while the move runs and deleted after.
class HeldIntent {
 public:
  HeldIntent(AreaSession& door, const std::vector<FileMove>& moves, const AccessibleArea& target)
      : path_(NodeWorkFileName(door, "mv", "int")),
        file_(DosFile::Open(path_, OpenMode::kOutput, ShareMode::kExclusive)) {
    file_.Write(IntentText(moves, target));
    file_.Sync();
  }
  // Adds the counters of the files' first entries as the move took them.
  void NoteCounters(const std::vector<FileMove>& moves) {
    std::string text;
    for (const FileMove& m : moves) {
      if (m.Counter) text += "COUNTER\t" + m.Name + "\t" + NumberText(*m.Counter) + "\r\n";
    }
    file_.Write(text);
    file_.Sync();
  }
  // Done: the move happened or nothing of it did.
  void Done() {
    DeleteFile(path_);
    file_.Close();
  }

 private:
  std::string path_;
  DosFile file_;
};

bool IsIntentName(std::string_view name) {
  const std::string upper = UpperAscii(name);
  return upper.starts_with("MV") && upper.ends_with(".INT") &&
         upper.find('-') != std::string::npos &&
         upper.find_first_not_of("MV0123456789-.INT") == std::string::npos;
}

}  // namespace

void FinishInterruptedMoves(AreaSession& door) {
  ForgetDirectoryIndexes();
  for (const std::string& name : HostDirectoryNames(CurrentHostDirectory())) {
    if (!IsIntentName(name)) continue;
    try {
      // Locked: its move is still running (another node in this directory).
      DosFile intent = DosFile::Open(name, OpenMode::kInput, ShareMode::kExclusive);
      const MoveIntent parsed = ParseIntent(intent.ReadAll());
      if (parsed.Complete) FinishMove(door, parsed);
      DeleteFile(name);
      intent.Close();
    } catch (const DosError&) {
      // Held, or a list busy now: the next maintenance command tries again.
    }
  }
}

// ---- the list edits -----------------------------------------------------------------------

std::vector<EntrySpan> EntriesOf(const ListText& text, std::string_view name) {
  std::vector<EntrySpan> spans;
  const std::vector<ListTextLine>& lines = text.Lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (ClassifyListLine(lines[i].Text) != ListLineKind::kEntry || !IsEntryOf(lines[i].Text, name))
      continue;
    size_t end = i + 1;
    while (end < lines.size() && ClassifyListLine(lines[end].Text) == ListLineKind::kComment) {
      ++end;
    }
    spans.push_back(EntrySpan{i, end - i});
    i = end - 1;
  }
  return spans;
}

std::optional<size_t> FindEntryLine(const ListText& text, std::string_view name) {
  const std::vector<EntrySpan> spans = EntriesOf(text, name);
  if (spans.empty()) return std::nullopt;
  return spans.front().From;
}

std::string DescriptionAfterName(std::string_view line) {
  const std::string_view rest = line.substr(ListEntryName(line).size());
  const size_t from = rest.find_first_not_of(" \t");
  return from == std::string_view::npos ? std::string() : RightTrim(rest.substr(from));
}

// With old "[3] Tool", current "[4] Tool" and edited "[3] New tool" the result is "[4] New tool".
// Had the sysop typed "[9] New tool" or removed the counter, the edited text would stand as it is.
std::string WithCurrentCounter(std::string_view old, std::string_view current,
                               std::string_view edited) {
  const std::string was = LeadingCounter(old), now = LeadingCounter(current);
  if (now.empty() || was == now) return std::string(edited);
  // The line had no counter when typing began. One that the sysop typed is kept, so that two do
  // not end up in a row.
  if (was.empty()) {
    if (!LeadingCounter(edited).empty()) return std::string(edited);
    return now + std::string(edited);
  }
  if (!edited.starts_with(was)) return std::string(edited);
  return now + std::string(edited.substr(was.size()));
}

bool DropEntries(ListText& text, std::string_view name) {
  const std::vector<EntrySpan> spans = EntriesOf(text, name);
  if (spans.empty()) return false;
  std::vector<ListTextLine> kept;
  size_t at = 0;
  for (const EntrySpan& span : spans) {
    for (; at < span.From; ++at) kept.push_back(std::move(text.Lines[at]));
    at = span.From + span.Count;
  }
  for (; at < text.Lines.size(); ++at) kept.push_back(std::move(text.Lines[at]));
  text.Lines = std::move(kept);
  return true;
}

std::vector<ListTextLine> TakeMovedLines(ListText& source, std::string_view name,
                                         bool& entryFound) {
  const std::vector<EntrySpan> spans = EntriesOf(source, name);
  entryFound = !spans.empty();
  std::vector<bool> inEntry(source.Lines.size(), false);
  for (const EntrySpan& span : spans) {
    for (size_t i = span.From; i < span.From + span.Count; ++i) inEntry[i] = true;
  }
  // The entries first, each with its continuation lines; then the other comment lines that
  // mention the file.
  std::vector<ListTextLine> moved;
  std::vector<ListTextLine> mentions;
  std::vector<ListTextLine> kept;
  for (size_t i = 0; i < source.Lines.size(); ++i) {
    ListTextLine& line = source.Lines[i];
    if (inEntry[i]) {
      moved.push_back(std::move(line));
    } else if (ClassifyListLine(line.Text) == ListLineKind::kComment &&
               line.Text.find(name) != std::string::npos) {
      mentions.push_back(std::move(line));
    } else {
      kept.push_back(std::move(line));
    }
  }
  moved.insert(moved.end(), std::make_move_iterator(mentions.begin()),
               std::make_move_iterator(mentions.end()));
  // A last line without a line end that stays last keeps its form.
  source.Lines = std::move(kept);
  return moved;
}

// ---- the commands -------------------------------------------------------------------------

Place MoveTags(AreaSession& door) {
  FinishInterruptedMoves(door);
  ClearScreen(door);
  SendText(door, door.colors.ColorBrightCyan + "   Move Tagged Files to Which Area ");
  door.areaMenu.MoveMode = true;
  return Place::kAreaList;
}

Place MoveIntoArea(AreaSession& door) {
  door.areaMenu.MoveMode = false;
  const AccessibleArea* targetArea = CurrentAreaRecord(door);
  if (targetArea == nullptr) return Place::kAreaMenu;
  const AccessibleArea& target = *targetArea;
  ClearScreen(door);
  SendText(door, "Moving files....");
  FinishInterruptedMoves(door);
  std::vector<FileMove> moves = TaggedMoves(door);
  if (const std::optional<std::string> refused = RefusalOf(moves, target)) {
    return RefuseMove(door, *refused);
  }
  // From here on a kill leaves the intent, and the next maintenance command finishes the
  // move or rolls it back.
  HeldIntent intent(door, moves, target);
  if (const std::optional<std::string> refused = CopyFiles(moves, target)) {
    intent.Done();
    return RefuseMove(door, *refused);
  }

  // The lists, target first; a list named twice (one file) is held once.
  std::vector<std::unique_ptr<HeldList>> held;
  std::vector<ListText> texts;
  auto hold = [&](const std::string& path, bool create) {
    for (size_t i = 0; i < held.size(); ++i) {
      if (SameFile(held[i]->Path(), path)) return i;
    }
    held.push_back(std::make_unique<HeldList>(door, path, create));
    texts.push_back(ParseListText(held.back()->Bytes()));
    return held.size() - 1;
  };
  size_t missing = moves.size();
  bool targetReplaced = false;
  // A target area without a list gets one only when files move into it.
  const bool targetListed = FileExists(target.FilesBbsPath);
  auto dropNewTargetList = [&] {
    if (!targetListed && !targetReplaced && !held.empty() && held[0]->Bytes().empty()) {
      DeleteFile(target.FilesBbsPath);
    }
  };
  {
    // On an error the lists are let go and, until the target list names the copies, the
    // copies removed (once it names them they stay: the files are then listed twice).
    ScopeExit onError(ScopeExit::kOnError, [&] {
      try {
        dropNewTargetList();
      } catch (const DosError&) {
      }
      held.clear();
      if (!targetReplaced) DeleteCopies(moves, target);
    });
    hold(target.FilesBbsPath, true);
    for (FileMove& m : moves) m.ListIndex = hold(m.SourceList, false);
    // A counter booked while the move holds a source list goes to that list's journal,
    // after what the move read: when the source list is replaced, the counters of the
    // files moved go on to the target list's journal.
    for (size_t i = 1; i < held.size(); ++i) {
      held[i]->CarryLateChanges([&, i](const ListChange& change) {
        if (change.Kind != ListChangeKind::kRaiseCounter) return false;
        for (const FileMove& m : moves) {
          if (m.ListIndex == i && UpperAscii(m.Name) == UpperAscii(RightTrim(change.Text))) {
            AppendToListJournal(door, target.FilesBbsPath, {change});
            return true;
          }
        }
        return false;
      });
    }
    std::vector<ListTextLine> arriving;
    for (size_t i = 0; i < moves.size() && missing == moves.size(); ++i) {
      bool entry = false;
      std::vector<ListTextLine> lines =
          TakeMovedLines(texts[moves[i].ListIndex], moves[i].Name, entry);
      if (!entry) missing = i;
      if (entry) moves[i].Counter = CounterValue(lines[0].Text);
      arriving.insert(arriving.end(), lines.begin(), lines.end());
    }
    if (missing == moves.size()) {
      intent.NoteCounters(moves);
      SendText(door, Crlf + "Updating Files.bbs....");
      AppendListLines(texts[0], arriving);
      if (door.settings.SortFilesBbs) SortListEntries(texts[0]);
      // The target first: a crash between the two lists leaves a file listed twice, never
      // in neither.
      for (size_t i = 0; i < held.size(); ++i) {
        held[i]->Replace(JoinListText(texts[i]));
        targetReplaced = true;
      }
    } else {
      dropNewTargetList();
    }
  }
  held.clear();
  if (missing < moves.size()) {
    DeleteCopies(moves, target);
    intent.Done();
    return RefuseMove(door, moves[missing].Name + " is not listed in its area, nothing moved!");
  }
  for (const FileMove& m : moves) DeleteFile(m.SourceDir + m.Name);
  intent.Done();
  ResetTagCount(door.tags);
  return Place::kAreaMenu;
}

Place EditDescription(AreaSession& door) {
  FinishInterruptedMoves(door);
  const AccessibleArea* current = CurrentAreaRecord(door);
  if (current == nullptr) return Place::kAreaMenu;
  const AccessibleArea& area = *current;
  const ScreenRow row = ReadScreenRow(door, static_cast<int>(door.lister.CursorRow));
  if (!row.FileRow) return Place::kListArea;
  SendText(door, CursorTo(door.lister.CursorRow) + door.colors.ColorHighlight + row.Name + kEsc +
                     "[22;1H" + kEsc + "[K");

  const std::string name = RightTrim(row.Name);
  std::string old;
  {
    HeldList list(door, area.FilesBbsPath);
    const ListText text = ParseListText(list.Bytes());
    list.Release();  // not held while the sysop types
    const std::optional<size_t> line = FindEntryLine(text, name);
    if (!line) {
      NothingToChange(door);
      return Place::kListArea;
    }
    old = DescriptionAfterName(text.Lines[*line].Text);
  }
  const std::string edited = EditLine(door, old, kDescriptionWidth, kEditRow);

  bool found = false;
  RewriteListText(door, area.FilesBbsPath, [&](ListText text) -> std::optional<ListText> {
    const std::optional<size_t> line = FindEntryLine(text, name);
    if (!line) return std::nullopt;
    found = true;
    std::string& now = text.Lines[*line].Text;
    now = row.Name + " " + WithCurrentCounter(old, DescriptionAfterName(now), edited);
    return text;
  });
  if (!found) NothingToChange(door);
  return Place::kListArea;
}

bool ConfirmKill(AreaSession& door) {
  const ColorValues& c = door.colors;
  const ScreenRow row = ReadScreenRow(door, static_cast<int>(door.lister.CursorRow));
  SendText(door, CursorTo(door.lister.CursorRow) + c.ColorHighlight + row.Name);
  SendText(door, c.ColorCyan + kEsc + "[22;1H" + std::string(79, ' ') + kEsc + "[22;1H");
  const std::string answer =
      InputLine(door, c.ColorBlinkRed + " Kill This File ? " + c.ColorReset + c.ColorCyan + ">", 1,
                c.ColorCyan);
  if (UpperAscii(answer) == "Y") return true;
  SendText(door, CursorTo(door.lister.CursorRow) + c.ColorBrightCyan + row.Name);
  ShowStatusLine(door);
  return false;
}

Place KillFile(AreaSession& door) {
  FinishInterruptedMoves(door);
  const AccessibleArea* current = CurrentAreaRecord(door);
  if (current == nullptr) return Place::kAreaMenu;
  const AccessibleArea& area = *current;
  const ScreenRow row = ReadScreenRow(door, static_cast<int>(door.lister.CursorRow));
  if (!row.FileRow) return Place::kListArea;
  const std::string name = RightTrim(row.Name);
  bool dropped = false;
  RewriteListText(door, area.FilesBbsPath, [&](ListText text) -> std::optional<ListText> {
    dropped = DropEntries(text, name);
    if (!dropped) return std::nullopt;
    return text;
  });
  if (!dropped) {
    NothingToChange(door);
    return Place::kListArea;
  }
  // The list no longer names the file; a name that is no DOS name reaches no file.
  if (IsValidDosName(name)) DeleteFile(area.DlPath + name);
  return Place::kListArea;
}

Place SortList(AreaSession& door) {
  FinishInterruptedMoves(door);
  const AccessibleArea* area = CurrentAreaRecord(door);
  if (area == nullptr) return Place::kAreaMenu;
  if (!FileExists(area->FilesBbsPath)) return Place::kListArea;
  RewriteListText(door, area->FilesBbsPath, [](ListText text) -> std::optional<ListText> {
    SortListEntries(text);
    return text;
  });
  return Place::kListArea;
}

void DateStamp(AreaSession& door) {
  const DosDateTime today = door.clock.Now();
  const DosDateTime when{today.year, today.month, today.day, 12, 30, 0};
  for (int64_t i = 0; i < door.tags.TagCount && i < kMaxTags; ++i) {
    const std::string path = RightTrim(door.tags.Entries[static_cast<size_t>(i)].Path);
    if (FileExists(path)) SetFileDateTime(path, when);
  }
}

}  // namespace morva
