#pragma once
// The local PC text screen: 80 x 25 cells of (CP437 character byte, PC attribute byte), a
// cursor and a current attribute. This is the screen the sysop watches, kept in memory so
// that it can be read back by row and column (the lister reads the file names from it) and
// painted onto a real terminal by a renderer.
//
// Coordinates are 1-based, as on the screens the door describes: rows 1..25, columns 1..80.
// Writes outside the screen are clipped (nothing happens for the cells outside); reads
// outside give a blank in attribute 7. Nothing here throws.
//
// PC attribute: bits 0-3 foreground (8-15 bright), bits 4-6 background, bit 7 blink.
//
// Text is CP437 bytes; translation to Unicode happens only in the renderer (cp437.h).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
// Rows 1..23 are the text window the door writes through AnsiSys; rows 24 and 25 hold the
// status lines, written directly into the cells.
inline constexpr int kTextWindowBottom = 23;

inline constexpr uint8_t kDefaultAttribute = 7;  // light grey on black

// Makes an attribute from a foreground 0..15, a background 0..7 and the blink bit.
constexpr uint8_t MakeAttribute(int foreground, int background, bool blink = false) {
  return static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) |
                              (blink ? 0x80 : 0));
}

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kDefaultAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// An inclusive rectangle of cells: rows top..bottom, columns left..right (1-based).
struct CellRect {
  int top = 1;
  int left = 1;
  int bottom = kScreenRows;
  int right = kScreenCols;
};

// Cells copied out of a rectangle by TextScreen::Save, to be put back by Restore. The
// rectangle is the one asked for, clipped to the screen; cells are row by row.
struct SavedRect {
  CellRect rect;
  std::vector<Cell> cells;
};

class TextScreen {
 public:
  // A blank screen (blanks in attribute 7), cursor at row 1 column 1, visible, with the
  // normal underline shape (scan lines 6 to 7), current attribute 7. Every row is dirty.
  TextScreen();

  // ---- cells ----
  // The cell at (row, col); a blank in attribute 7 outside the screen.
  Cell At(int row, int col) const;
  // The characters of `count` cells from (row, col) rightwards, clipped at column 80 (so
  // the result may be shorter than `count`). Empty outside the screen.
  std::string Text(int row, int col, int count) const;
  // The 80 characters of a row.
  std::string RowText(int row) const { return Text(row, 1, kScreenCols); }

  // Sets one cell. Does not move the cursor.
  void Put(int row, int col, uint8_t ch, uint8_t attr);
  // Sets the cells from (row, col) rightwards to the characters of `text` in `attr`,
  // clipped at column 80; does not move the cursor.
  void PutRun(int row, int col, std::string_view text, uint8_t attr);
  // Changes only the attribute of a cell (the character stays).
  void SetAttr(int row, int col, uint8_t attr);
  // "Print at": writes `text` with `attr` from (row, col) without moving the cursor. The
  // screen is linear, as the PC's video memory is: text that runs past column 80 goes on
  // at column 1 of the next row; it stops at the end of row 25.
  void PrintAt(int row, int col, std::string_view text, uint8_t attr);
  // Fills the rectangle (clipped) with `ch` in `attr`.
  void Fill(const CellRect& rect, uint8_t ch, uint8_t attr);
  // Blanks the whole screen in `attr` (the cursor stays where it is).
  void Clear(uint8_t attr = kDefaultAttribute);
  // Scrolls the rectangle up by `lines` (the BIOS "scroll window up"): rows move up inside
  // it, the rows freed at its bottom are blanked in `fill_attr`. `lines` <= 0 or at least
  // the rectangle's height blanks the whole rectangle. Cells outside are untouched.
  void ScrollUp(const CellRect& rect, int lines, uint8_t fill_attr);

  // Copies the rectangle (clipped) aside / puts a saved copy back where it was taken.
  SavedRect Save(const CellRect& rect) const;
  void Restore(const SavedRect& saved);

  // ---- cursor and pen ----
  int CursorRow() const { return cursor_row_; }
  int CursorCol() const { return cursor_col_; }
  // Moves the cursor; row and column are clamped to the screen.
  void SetCursor(int row, int col);
  // The attribute that text written through AnsiSys gets.
  uint8_t Attribute() const { return attribute_; }
  void SetAttribute(uint8_t attr) { attribute_ = attr; }

  bool CursorVisible() const { return cursor_visible_; }
  void SetCursorVisible(bool visible);
  // The cursor's shape as the PC sets it: first and last scan line of the 8-line cell
  // (6,7 = the normal underline; 0 or 1 to 7 = a tall block). A renderer shows a start
  // line of 4 or less as a block cursor, anything else as the normal one.
  int CursorFirstLine() const { return cursor_first_line_; }
  void SetCursorShape(int first_line, int last_line);

  // ---- changes, for a renderer ----
  // True when a cell of the row changed since the last MarkClean.
  bool RowDirty(int row) const;
  // True when the cursor position, visibility or shape changed since the last MarkClean.
  bool CursorDirty() const { return cursor_dirty_; }
  bool AnyDirty() const;
  void MarkClean();
  // Marks rows top..bottom (clipped) as changed.
  void MarkRowsDirty(int top, int bottom);
  // Marks the cursor as changed (it moved and came back).
  void MarkCursorDirty() { cursor_dirty_ = true; }
  // Everything must be painted again (after the terminal was given to another program).
  void MarkAllDirty();

 private:
  static bool Inside(int row, int col) {
    return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
  }
  // Rows are kept through a map from screen rows to stored rows, so that scrolling the
  // full width moves row numbers, not cells.
  Cell& CellAt(int row, int col) { return cells_[rows_[row - 1] * kScreenCols + (col - 1)]; }
  const Cell& CellAt(int row, int col) const {
    return cells_[rows_[row - 1] * kScreenCols + (col - 1)];
  }
  void Touch(int row) { dirty_rows_[row - 1] = true; }

  std::array<Cell, kScreenRows * kScreenCols> cells_;
  std::array<uint8_t, kScreenRows> rows_;
  std::array<bool, kScreenRows> dirty_rows_{};
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  uint8_t attribute_ = kDefaultAttribute;
  bool cursor_visible_ = true;
  int cursor_first_line_ = 6;
  int cursor_last_line_ = 7;
  bool cursor_dirty_ = true;
};

}  // namespace morva
