/*
 * Cell reads and writes go through rows_, which maps a screen row to its stored row, so a
 * full-width scroll can reorder row numbers instead of copying cells. Put, PutRun and Fill clip
 * first, then compare, and mark a row dirty only when one of its cells really changes. Cursor
 * changes are recorded in a flag of their own. A renderer reads these marks to decide what to
 * paint and calls MarkClean afterwards.
 */
#include "platform/screen/text_screen.h"

#include <algorithm>

namespace morva {

namespace {

// The rectangle cut to the screen; empty (top > bottom or left > right) when none is left.
CellRect Clip(const CellRect& rect) {
  // Rows 0..30 become 1..25. A rectangle wholly below the screen, say rows 30..40, becomes 30..25,
  // which Empty recognises.
  return CellRect{std::max(rect.top, 1), std::max(rect.left, 1), std::min(rect.bottom, kScreenRows),
                  std::min(rect.right, kScreenCols)};
}

bool Empty(const CellRect& rect) {
  return rect.top > rect.bottom || rect.left > rect.right;
}

}  // namespace

TextScreen::TextScreen() {
  // rows_ starts as the identity and must stay a permutation of 0..24; a repeated number would
  // make two screen rows share the same cells.
  for (int row = 0; row < kScreenRows; ++row) rows_[row] = static_cast<uint8_t>(row);
  MarkAllDirty();
}

Cell TextScreen::At(int row, int col) const {
  if (!Inside(row, col)) return Cell{};
  return CellAt(row, col);
}

std::string TextScreen::Text(int row, int col, int count) const {
  std::string out;
  if (!Inside(row, col) || count <= 0) return out;
  // From column 78 a count of 10 ends at column 80 and gives three characters.
  const int last = std::min(kScreenCols, col + count - 1);
  for (int c = col; c <= last; ++c) out.push_back(static_cast<char>(At(row, c).ch));
  return out;
}

void TextScreen::Put(int row, int col, uint8_t ch, uint8_t attr) {
  if (!Inside(row, col)) return;
  Cell& cell = CellAt(row, col);
  // Rewriting the same cell leaves the row clean, so a renderer need not repaint it.
  if (cell.ch == ch && cell.attr == attr) return;
  cell = Cell{ch, attr};
  Touch(row);
}

void TextScreen::PutRun(int row, int col, std::string_view text, uint8_t attr) {
  if (!Inside(row, col)) return;
  // Only the cells of one row are sure to be neighbours in storage, so the run must end at column
  // 80; past it the pointer would reach whichever row is stored next.
  const size_t count = std::min(text.size(), static_cast<size_t>(kScreenCols - col + 1));
  Cell* cell = &CellAt(row, col);
  size_t i = 0;
  while (i < count && cell[i] == Cell{static_cast<uint8_t>(text[i]), attr}) ++i;
  // Also the way out for empty text, where count is 0.
  if (i == count) return;
  for (; i < count; ++i) cell[i] = Cell{static_cast<uint8_t>(text[i]), attr};
  Touch(row);
}

void TextScreen::Fill(const CellRect& rect, uint8_t ch, uint8_t attr) {
  const CellRect r = Clip(rect);
  if (Empty(r)) return;
  // Row by row: blank rows are filled as rows, as a clear or a scroll makes them.
  const Cell wanted{ch, attr};
  // Screen rows that follow each other may be stored apart after a scroll, so each row gets its
  // own pointer.
  for (int row = r.top; row <= r.bottom; ++row) {
    Cell* first = &CellAt(row, r.left);
    Cell* last = first + (r.right - r.left + 1);
    if (std::any_of(first, last, [&wanted](const Cell& c) { return !(c == wanted); })) {
      std::fill(first, last, wanted);
      Touch(row);
    }
  }
}

void TextScreen::SetAttr(int row, int col, uint8_t attr) {
  if (!Inside(row, col)) return;
  Put(row, col, CellAt(row, col).ch, attr);
}

void TextScreen::PrintAt(int row, int col, std::string_view text, uint8_t attr) {
  if (!Inside(row, col)) return;
  // Zero-based linear position: row 2, column 80 is 159, and the next character at 160 lands on
  // row 3, column 1.
  int index = (row - 1) * kScreenCols + (col - 1);
  for (char ch : text) {
    if (index >= kScreenRows * kScreenCols) break;
    Put(index / kScreenCols + 1, index % kScreenCols + 1, static_cast<uint8_t>(ch), attr);
    ++index;
  }
}

void TextScreen::Clear(uint8_t attr) {
  Fill(CellRect{}, ' ', attr);
}

void TextScreen::ScrollUp(const CellRect& rect, int lines, uint8_t fill_attr) {
  const CellRect r = Clip(rect);
  if (Empty(r)) return;
  const int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) {
    Fill(r, ' ', fill_attr);
    return;
  }
  // Rows move as whole runs of cells: scrolling is on the path of every listed line. The
  // full width of the screen is one run from the first row to the last.
  const auto width = static_cast<size_t>(r.right - r.left + 1);
  if (width == kScreenCols) {
    // Scrolling rows 1..4 by one turns stored rows 0,1,2,3 into 1,2,3,0: the old top row's storage
    // is reused at the bottom. Rotating keeps rows_ a permutation.
    std::rotate(rows_.begin() + (r.top - 1), rows_.begin() + (r.top - 1 + lines),
                rows_.begin() + r.bottom);
    for (int row = r.top; row <= r.bottom - lines; ++row) Touch(row);
    Fill(CellRect{r.bottom - lines + 1, r.left, r.bottom, r.right}, ' ', fill_attr);
    return;
  }
  // Going from the top down, each source row is read before it is itself overwritten; the other
  // direction would copy one row over and over.
  for (int row = r.top; row <= r.bottom - lines; ++row) {
    const Cell* from = &CellAt(row + lines, r.left);
    Cell* to = &CellAt(row, r.left);
    if (!std::equal(from, from + width, to)) {
      std::copy(from, from + width, to);
      Touch(row);
    }
  }
  Fill(CellRect{r.bottom - lines + 1, r.left, r.bottom, r.right}, ' ', fill_attr);
}

SavedRect TextScreen::Save(const CellRect& rect) const {
  // The clipped rectangle is stored, not the one asked for, so that it agrees with the number of
  // cells.
  SavedRect saved{Clip(rect), {}};
  if (Empty(saved.rect)) return saved;
  for (int row = saved.rect.top; row <= saved.rect.bottom; ++row)
    for (int col = saved.rect.left; col <= saved.rect.right; ++col)
      saved.cells.push_back(At(row, col));
  return saved;
}

void TextScreen::Restore(const SavedRect& saved) {
  const CellRect r = Clip(saved.rect);
  if (Empty(r)) return;
  const size_t width = static_cast<size_t>(r.right - r.left + 1);
  const size_t height = static_cast<size_t>(r.bottom - r.top + 1);
  // The loop below indexes the cells by a running count, so the count must match the clipped
  // rectangle exactly.
  if (saved.cells.size() != width * height) return;  // not a rectangle Save made
  size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col, ++i)
      Put(row, col, saved.cells[i].ch, saved.cells[i].attr);
}

void TextScreen::SetCursor(int row, int col) {
  // Unlike cell writes, a position outside is moved to the edge: (0, 100) becomes (1, 80).
  // Clamping comes before the comparison, so pushing against an edge does not mark the cursor.
  row = std::clamp(row, 1, kScreenRows);
  col = std::clamp(col, 1, kScreenCols);
  if (row == cursor_row_ && col == cursor_col_) return;
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_dirty_ = true;
}

void TextScreen::SetCursorVisible(bool visible) {
  if (visible == cursor_visible_) return;
  cursor_visible_ = visible;
  cursor_dirty_ = true;
}

void TextScreen::SetCursorShape(int first_line, int last_line) {
  if (first_line == cursor_first_line_ && last_line == cursor_last_line_) return;
  cursor_first_line_ = first_line;
  cursor_last_line_ = last_line;
  cursor_dirty_ = true;
}

bool TextScreen::RowDirty(int row) const {
  // The range test must come first, as it guards the array index; a row outside the screen counts
  // as clean.
  return row >= 1 && row <= kScreenRows && dirty_rows_[row - 1];
}

bool TextScreen::AnyDirty() const {
  return cursor_dirty_ ||
         std::any_of(dirty_rows_.begin(), dirty_rows_.end(), [](bool dirty) { return dirty; });
}

void TextScreen::MarkClean() {
  dirty_rows_.fill(false);
  cursor_dirty_ = false;
}

void TextScreen::MarkRowsDirty(int top, int bottom) {
  // Touch does not check its row, so the bounds are cut here; top greater than bottom marks
  // nothing.
  for (int row = std::max(top, 1); row <= std::min(bottom, kScreenRows); ++row) Touch(row);
}

void TextScreen::MarkAllDirty() {
  dirty_rows_.fill(true);
  cursor_dirty_ = true;
}

}  // namespace morva
