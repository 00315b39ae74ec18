/*
 * Draws a framed menu over whatever is on screen, runs its highlight bar from the keyboard and
 * puts the covered cells back before returning. The items are first turned into lines of equal
 * length, so that a move of the bar repaints just two of them: the old line in the item attribute,
 * then the new one in the highlight attribute.
 */
#include "editor/popupmnu.h"

#include <algorithm>

#include "editor/screen_ops.h"
#include "formats/text.h"
#include "platform/screen/local_console.h"

namespace morva {

int POPUPMNU(EditorConsole& io, const MenuSpec& spec, std::vector<std::string>& items) {
  const int n = static_cast<int>(items.size());
  const size_t inner = static_cast<size_t>(std::max(spec.width - 2, 0));

  // Each item as a line of the window's inner width, its text from the second character.
  std::vector<std::string> lines;
  for (const std::string& item : items) {
    std::string line(inner, ' ');
    if (inner > 1) {
      std::string text = item.substr(0, inner - 1);
      line.replace(1, text.size(), text);
    }
    lines.push_back(line);
  }

  const int top = spec.row;
  const int left = spec.col;
  // With row 14 and 4 items the title is on row 15, the separator on 16, the items on 17 to 20 and
  // the bottom frame on 21.
  const int bottom = spec.row + n + 3;
  const int right = spec.col + spec.width - 1;
  // The save takes in the shadow too, so that the restore leaves no trace of the window.
  const int shadow = spec.shadowCode == kShadow ? 1 : 0;
  SavedRect under = io.screen().Save(CellRect{top, left, bottom + shadow, right + 2 * shadow});
  FramedWindow(io, "", 0, top, left, bottom, right, spec.itemAttr, kSingleFrame, spec.shadowCode,
               kSilent);

  std::string title = spec.title;
  if (static_cast<int>(title.size()) != spec.width) {
    // A title of 20 characters in a width of 50 gets 14 blanks on each side and fills the 48 inner
    // cells; one of 21 gets 13 and leaves the last cell in the item attribute.
    int k = std::max((spec.width - static_cast<int>(title.size()) - 2) / 2, 0);
    title = std::string(k, ' ') + title + std::string(k, ' ');
  }
  PrintAt(io, title, top + 1, left + 1, spec.titleAttr);
  std::string separator(1, static_cast<char>(198));
  separator.append(inner, static_cast<char>(205));
  separator.push_back(static_cast<char>(181));
  PrintAt(io, separator, top + 2, left, spec.itemAttr);
  for (int i = 1; i <= n; ++i) PrintAt(io, lines[i - 1], top + 2 + i, left + 1, spec.itemAttr);

  io.screen().SetCursorVisible(false);
  // std::clamp needs its bounds in order, hence the upper bound of at least 1 for an empty list.
  int current = std::clamp(spec.first, 1, std::max(n, 1));
  int result = 0;
  // An empty list waits for no key and returns 0, as Esc does.
  if (n > 0) {
    PrintAt(io, lines[current - 1], top + 2 + current, left + 1, spec.highlightAttr);
    for (;;) {
      std::string key = WaitKey(io);
      int next = current;
      if (key == ExtendedKey(scan::kDown)) {
        next = current == n ? 1 : current + 1;
      } else if (key == ExtendedKey(scan::kUp)) {
        next = current == 1 ? n : current - 1;
      } else if (key == "\r") {
        result = current;
        break;
      } else if (key == "\x1b") {
        result = 0;
        break;
      } else {
        if (spec.sound) ErrorSound(io);
        continue;
      }
      PrintAt(io, lines[current - 1], top + 2 + current, left + 1, spec.itemAttr);
      current = next;
      PrintAt(io, lines[current - 1], top + 2 + current, left + 1, spec.highlightAttr);
    }
  }

  io.screen().Restore(under);
  for (std::string& item : items) item = Trim(item);
  return result;
}

}  // namespace morva
