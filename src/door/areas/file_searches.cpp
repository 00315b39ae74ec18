#include "door/areas/file_searches.h"

#include <array>
#include <vector>

#include "door/areas/file_list.h"
#include "door/session/console.h"
#include "door/session/guard.h"
#include "door/session/shared_file.h"
#include "formats/text.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

constexpr int kSearchTextLength = 12;
constexpr int64_t kPageRows = 22;
constexpr size_t kNameColumns = 14;
constexpr size_t kSizeColumns = 8;
// The page prompt is 15 characters on screen.
const std::string kOverPrompt(15, '\b');

// "<M>ore <Q>uit >" and the caller's key; true when the key was Q (either case).
bool PagePromptQuits(AreaSession& door) {
  const ColorValues& c = door.colors;
  SendText(door, c.ColorBrightMagenta + "<" + c.ColorBrightCyan + "M" + c.ColorBrightMagenta + ">" +
                     c.ColorBrightCyan + "ore " + c.ColorBrightMagenta);
  SendText(door, "<" + c.ColorBrightCyan + "Q" + c.ColorBrightMagenta + ">" + c.ColorBrightCyan +
                     "uit " + c.ColorBrightMagenta + ">");
  return UpperAscii(GetKey(door, true)) == "Q";
}

// After a row: the page prompt when the page is full. True when the caller quit; any
// other key sends `goOn` and the search goes on with a new page.
bool PageFullAndQuit(AreaSession& door, const std::string& goOn) {
  int64_t& rows = door.lister.PageLines;
  if (rows <= kPageRows) return false;
  rows = 1;
  if (PagePromptQuits(door)) return true;
  SendText(door, goOn);
  return false;
}

// One row of the file-name search: the name in 14 columns, the size with its leading
// blank right-aligned in 8, " Bytes".
std::string FileRow(const AreaSession& door, const FoundFile& found) {
  const ColorValues& c = door.colors;
  std::string name = RightTrim(GetFoundFileInfo(found).name);
  if (name.size() < kNameColumns) name.resize(kNameColumns, ' ');
  std::string size = " " + NumberText(found.size);
  if (size.size() < kSizeColumns) size.insert(0, kSizeColumns - size.size(), ' ');
  return c.ColorYellow + name + c.ColorWhite + size + c.ColorBrightGreen + " Bytes" + Crlf;
}

// A list opened shared for reading. A rewrite on another node holds it for milliseconds:
// that is waited out; a list held longer (a page prompt there, or the sysop's maintenance)
// is the share error.
DosFile OpenList(AreaSession& door, const std::string& listPath) {
  DosFile list =
      OpenWhenFree(door, listPath, OpenMode::kInput, ShareMode::kShared, 128, kBusyListWaitMs);
  list.KeepInnerCtrlZ();  // a Ctrl-Z ends a list only as its last byte
  return list;
}

// What the text search found in one list.
struct ListMatches {
  bool anyLineSearched = false;
  bool firstLineMatched = false;
  std::vector<std::string> lines;
};

// A line whose upper-cased text begins with FILES.BBS or FILES.BAK.
bool EndsTheList(std::string_view line) {
  if (line.size() < 9) return false;
  const std::string upper = UpperAscii(line.substr(0, 9));
  return upper == "FILES.BBS" || upper == "FILES.BAK";
}

// The key text (upper-cased), looked for in a line whatever the letter case: the way
// upper-casing the line and looking for the key would, without the copy. Horspool's
// search with a skip table of both cases, made once per search; the line buffer is
// reused from line to line and list to list.
class KeyFinder {
 public:
  explicit KeyFinder(std::string keyText) : key_(std::move(keyText)) {
    skip_.fill(key_.size());
    for (size_t i = 0; i + 1 < key_.size(); ++i) {
      const size_t shift = key_.size() - 1 - i;
      skip_[static_cast<unsigned char>(key_[i])] = shift;
      skip_[static_cast<unsigned char>(LowerAscii(key_[i]))] = shift;
    }
  }

  bool Contains(std::string_view text) const {
    const size_t m = key_.size();
    if (m == 0) return true;
    for (size_t at = 0; at + m <= text.size();
         at += skip_[static_cast<unsigned char>(text[at + m - 1])]) {
      size_t j = m - 1;
      while (UpperAscii(text[at + j]) == key_[j]) {
        if (j == 0) return true;
        --j;
      }
    }
    return false;
  }

  // Reads the list under the shared lock, to its end or to a line naming the list
  // itself, and closes it. Only the matching lines are kept.
  ListMatches ReadMatchingLines(AreaSession& door, const std::string& listPath) {
    ListMatches matches;
    DosFile list = OpenList(door, listPath);
    while (list.ReadLine(line_)) {
      if (EndsTheList(line_)) break;
      const bool match = Contains(line_);
      if (!matches.anyLineSearched) matches.firstLineMatched = match;
      matches.anyLineSearched = true;
      if (match) matches.lines.push_back(line_);
    }
    list.Close();
    return matches;
  }

 private:
  std::string key_;
  std::array<size_t, 256> skip_{};
  std::string line_;
};

std::string Capitalised(std::string_view text) {
  std::string out = LowerAscii(text);
  if (!out.empty()) out[0] = UpperAscii(out[0]);
  return out;
}

}  // namespace

bool IsPlainFilePattern(std::string_view pattern) {
  return pattern.find_first_of("\\/:") == std::string_view::npos;
}

std::string HighlightText(std::string_view line, std::string_view typed, std::string_view on,
                          std::string_view off) {
  std::vector<bool> covered(line.size(), false);
  for (const std::string& form :
       {UpperAscii(typed), std::string(typed), LowerAscii(typed), Capitalised(typed)}) {
    if (form.empty()) continue;
    for (size_t at = line.find(form); at != std::string_view::npos;
         at = line.find(form, at + form.size())) {
      for (size_t i = at; i < at + form.size(); ++i) covered[i] = true;
    }
  }
  std::string out;
  out.reserve(line.size() + 16);
  for (size_t i = 0; i < line.size(); ++i) {
    if (covered[i] && (i == 0 || !covered[i - 1])) out += on;
    out += line[i];
    if (covered[i] && (i + 1 == line.size() || !covered[i + 1])) out += off;
  }
  return out;
}

void SearchFileNames(AreaSession& door) {
  const ColorValues& c = door.colors;
  ClearScreen(door);
  const std::string answer = InputLine(door, c.ColorBrightBlue + "Enter Filename To Search For >",
                                       kSearchTextLength, c.ColorHighlight);
  if (answer.empty()) return;
  if (!IsPlainFilePattern(answer)) {
    SendText(door,
             Crlf + c.ColorBrightRed + "A file name only, without a drive or directory!" + Crlf);
    Pause(door);
    return;
  }
  const std::string pattern = UpperAscii(answer);
  door.lister.PageLines = 1;
  for (const AccessibleArea& area : door.areas.Accessible) {
    SendText(door, c.ColorCyan + area.AreaName + std::string(10, ' ') + Crlf);
    door.lister.PageLines += 1;
    // Every file of the directory, matched here: the pattern never becomes part of a path.
    DirectorySearch search;
    for (bool found = search.FindFirst(area.DlPath + "*.*"); found; found = search.FindNext()) {
      if (!MatchesDosWildcard(pattern, search.Current().name)) continue;
      door.lister.PageLines += 1;
      SendText(door, FileRow(door, search.Current()));
      if (PageFullAndQuit(door, "\n")) return;
    }
  }
  SendText(door, Crlf + c.ColorBrightRed + "End of Search...");
  Pause(door);
}

void SearchText(AreaSession& door) {
  const ColorValues& c = door.colors;
  ClearScreen(door);
  const std::string typed = InputLine(door, c.ColorBrightCyan + "Enter String To Search For >",
                                      kSearchTextLength, c.ColorHighlight);
  SendText(door, Crlf);
  if (typed.empty()) return;
  SendText(door, c.ColorBrightCyan + "Searching..." + Crlf);
  KeyFinder finder(UpperAscii(typed));
  door.lister.PageLines = 1;
  for (const AccessibleArea& area : door.areas.Accessible) {
    SendText(door, c.ColorBrightGreen + area.AreaName + Crlf);
    door.lister.PageLines += 1;
    if (!FileExists(area.FilesBbsPath)) continue;
    const ListMatches matches = finder.ReadMatchingLines(door, area.FilesBbsPath);
    // The page is checked after every line searched. Only the check after a match and the
    // one after the first line (the area's name may have filled the page) can find it full.
    if (matches.anyLineSearched && !matches.firstLineMatched &&
        PageFullAndQuit(door, kOverPrompt)) {
      return;
    }
    for (const std::string& line : matches.lines) {
      // A line longer than a page is cut to one, so that it never scrolls past unseen.
      const std::string shown =
          CutToRows(c.ColorCyan +
                        HighlightText(ShownListText(line), typed, c.ColorBrightCyan, c.ColorCyan),
                    kPageRows) +
          Crlf;
      // A line that wraps onto more rows than the page has left starts the next page.
      const int64_t rows = ScreenRows(shown);
      if (rows > 1 && door.lister.PageLines > 1 && door.lister.PageLines + rows - 1 > kPageRows) {
        door.lister.PageLines = kPageRows + 1;
        if (PageFullAndQuit(door, kOverPrompt)) return;
      }
      door.lister.PageLines += rows;
      SendText(door, shown);
      if (PageFullAndQuit(door, kOverPrompt)) return;
    }
  }
  SendText(door, c.ColorBrightRed + "End of Search...");
  Pause(door);
}

}  // namespace morva
