#include "door/areas/file_searches.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// A text (upper-cased) looked for in a longer one whatever the letter case, the way
// upper-casing the longer text and looking for it there would, without the copy. Sixteen
// places are looked at at once (the compiler's vector types, one portable loop): the bytes
// at them and the bytes where the text's last byte would fall are compared with the
// text's first and last bytes, a letter in both its cases (the case bit set on both
// sides); only where both agree is the whole text compared.
class CaseBlindText {
 public:
  explicit CaseBlindText(std::string upper) : text_(std::move(upper)) {
    if (text_.empty()) return;
    const auto caseBit = [](char c) { return c >= 'A' && c <= 'Z' ? 0x20 : 0; };
    for (size_t i = 0; i < kWidth; ++i) {
      firstCase_[i] = static_cast<unsigned char>(caseBit(text_.front()));
      first_[i] = static_cast<unsigned char>(text_.front()) | firstCase_[i];
      lastCase_[i] = static_cast<unsigned char>(caseBit(text_.back()));
      last_[i] = static_cast<unsigned char>(text_.back()) | lastCase_[i];
    }
  }

  // Where the text first occurs in `in` at or after `from`; npos when it does not.
  size_t Find(std::string_view in, size_t from) const {
    const size_t m = text_.size();
    if (m == 0 || in.size() < m) return std::string_view::npos;
    const char* const data = in.data();
    const size_t places = in.size() - m + 1;  // the places the text fits at
    size_t at = from;
    for (; at + kWidth <= places; at += kWidth) {
      const Bytes both = reinterpret_cast<Bytes>((Load(data + at) | firstCase_) == first_) &
                         reinterpret_cast<Bytes>((Load(data + at + m - 1) | lastCase_) == last_);
      uint64_t halves[2];
      std::memcpy(halves, &both, sizeof halves);
      if ((halves[0] | halves[1]) == 0) continue;
      for (size_t place = at; place < at + kWidth; ++place) {
        if (both[place - at] != 0 && IsAt(data + place)) return place;
      }
    }
    for (; at < places; ++at) {
      if (IsAt(data + at)) return at;
    }
    return std::string_view::npos;
  }

 private:
  static constexpr size_t kWidth = 16;
  using Bytes = unsigned char __attribute__((vector_size(kWidth)));

  static Bytes Load(const char* at) {
    Bytes bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
  }

  bool IsAt(const char* at) const {
    for (size_t j = 0; j < text_.size(); ++j) {
      if (UpperAscii(at[j]) != text_[j]) return false;
    }
    return true;
  }

  std::string text_;
  Bytes first_{};
  Bytes firstCase_{};
  Bytes last_{};
  Bytes lastCase_{};
};

// A line whose upper-cased text begins with FILES.BBS or FILES.BAK.
bool EndsTheList(std::string_view line) {
  if (line.size() < 9) return false;
  const std::string upper = UpperAscii(line.substr(0, 9));
  return upper == "FILES.BBS" || upper == "FILES.BAK";
}

// The text search's key (upper-cased) in the lists. A list is read in blocks of whole
// lines, each ended by a line feed; a block is searched as a whole for the key and for the
// list's own name, and only the lines they are found in are looked at.
class KeyFinder {
 public:
  // A key holding a line feed is in no line.
  explicit KeyFinder(std::string keyText)
      : key_(keyText.find('\n') == std::string::npos ? std::move(keyText) : std::string()) {}

  // Reads the list under the shared lock, to its end or to a line naming the list
  // itself, and closes it. Only the matching lines are kept.
  ListMatches ReadMatchingLines(AreaSession& door, const std::string& listPath) {
    ListMatches matches;
    DosFile list = OpenList(door, listPath);
    bool firstBlock = true;
    bool ended = false;
    while (!ended && list.AppendLines(block_, kBlockBytes, SIZE_MAX, "\n") > 0) {
      const std::string_view block = block_;
      // The lines before the first one naming the list.
      size_t searched = block.size();
      for (size_t at = listName_.Find(block, 0); at != std::string_view::npos;
           at = listName_.Find(block, at + 1)) {
        if ((at == 0 || block[at - 1] == '\n') &&
            EndsTheList(block.substr(at, block.find('\n', at) - at))) {
          searched = at;
          ended = true;
          break;
        }
      }
      const std::string_view text = block.substr(0, searched);
      size_t found = key_.Find(text, 0);
      if (firstBlock && !text.empty()) {
        matches.anyLineSearched = true;
        matches.firstLineMatched = found < text.find('\n');
      }
      firstBlock = false;
      while (found != std::string_view::npos) {
        const size_t before = found == 0 ? std::string_view::npos : text.rfind('\n', found - 1);
        const size_t lineStart = before == std::string_view::npos ? 0 : before + 1;
        const size_t lineEnd = text.find('\n', found);
        matches.lines.emplace_back(text.substr(lineStart, lineEnd - lineStart));
        found = key_.Find(text, lineEnd + 1);
      }
      block_.clear();
    }
    list.Close();
    block_.clear();
    return matches;
  }

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;
  CaseBlindText key_;
  CaseBlindText listName_{"FILES.B"};
  std::string block_;  // reused from block to block and list to list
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
    // The pattern is matched against the directory's names; it never becomes part of a path.
    DirectorySearch search;
    for (bool found = search.FindMatching(area.DlPath, pattern); found; found = search.FindNext()) {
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
