/*
 * Checks TextScreen, a grid of 25 rows by 80 columns counted from 1, where each cell holds a
 * character and an attribute. Tests write through calls such as Put, PrintAt and Fill and read
 * back with Text, RowText and At. Rectangles are given as top, left, bottom, right, with both ends
 * included. Writes also set dirty marks per row, and the cursor has its own; MarkClean resets
 * them, so the dirty test calls it before each new check.
 */
#include "platform/screen/text_screen.h"

#include <gtest/gtest.h>

namespace morva {
namespace {

TEST(TextScreenTest, StartsBlankInGreyWithCursorHome) {
  TextScreen screen;
  EXPECT_EQ(screen.RowText(25), std::string(80, ' '));
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(screen.At(25, 80), (Cell{' ', 7}));
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 1);
  EXPECT_EQ(screen.Attribute(), 7);
  EXPECT_TRUE(screen.CursorVisible());
}

TEST(TextScreenTest, ReadsOutsideTheScreenGiveBlanksAndWritesAreClipped) {
  TextScreen screen;
  screen.Put(0, 1, 'A', 0x1F);
  screen.Put(26, 1, 'A', 0x1F);
  screen.Put(1, 81, 'A', 0x1F);
  // Columns -5 to 100 span the full width, but the last row is 0, so no cell of the screen may
  // change.
  screen.Fill(CellRect{-5, -5, 0, 100}, '#', 0x4F);
  EXPECT_EQ(screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(screen.At(0, 0), Cell{});
  EXPECT_EQ(screen.Text(26, 1, 5), "");
  // A run is clipped at column 80.
  screen.PrintAt(3, 78, "abc", 7);
  EXPECT_EQ(screen.Text(3, 78, 10), "abc");
}

TEST(TextScreenTest, PrintAtIsLinearAndStopsAtTheEnd) {
  TextScreen screen;
  screen.SetCursor(5, 5);
  // Columns 79 and 80 take w and x; y and z go on at columns 1 and 2 of the next row.
  screen.PrintAt(1, 79, "wxyz", 0x1E);
  EXPECT_EQ(screen.Text(1, 79, 2), "wx");
  EXPECT_EQ(screen.Text(2, 1, 3), "yz ");
  EXPECT_EQ(screen.At(2, 2).attr, 0x1E);
  screen.PrintAt(25, 79, "12345", 7);
  EXPECT_EQ(screen.Text(25, 79, 2), "12");
  EXPECT_EQ(screen.RowText(1).substr(0, 10), std::string(10, ' ')) << "no wrap to the top";
  EXPECT_EQ(screen.CursorRow(), 5) << "printing does not move the cursor";
  EXPECT_EQ(screen.CursorCol(), 5);
}

TEST(TextScreenTest, BackgroundFillOf2000CellsCoversTheScreen) {
  TextScreen screen;
  // 25 rows of 80 make exactly 2000 cells. Where char is signed, '\xB0' is negative, yet the cell
  // must compare equal to 0xB0.
  screen.PrintAt(1, 1, std::string(2000, '\xB0'), 113);
  EXPECT_EQ(screen.At(1, 1), (Cell{0xB0, 113}));
  EXPECT_EQ(screen.At(25, 80), (Cell{0xB0, 113}));
}

TEST(TextScreenTest, ScrollUpMovesOnlyTheRectangle) {
  TextScreen screen;
  for (int row = 1; row <= 5; ++row) screen.PrintAt(row, 1, std::string(10, char('0' + row)), 7);
  // Within rows 2 to 4, columns 3 to 6 take the text of the row below, so row 2 becomes 22, 3333,
  // 2222. Row 4 has no row below it in the rectangle and is blanked there with attribute 0x17.
  screen.ScrollUp(CellRect{2, 3, 4, 6}, 1, 0x17);
  EXPECT_EQ(screen.Text(1, 1, 10), "1111111111");
  EXPECT_EQ(screen.Text(2, 1, 10), "2233332222");
  EXPECT_EQ(screen.Text(3, 1, 10), "3344443333");
  EXPECT_EQ(screen.Text(4, 1, 10), "44    4444");
  EXPECT_EQ(screen.At(4, 3).attr, 0x17);
  EXPECT_EQ(screen.At(4, 7).attr, 7);
  EXPECT_EQ(screen.Text(5, 1, 10), "5555555555");
}

TEST(TextScreenTest, ScrollUpByHeightOrZeroBlanksTheRectangle) {
  // The rectangle is three rows high: 3 scrolls all of it out, 7 is more than its height, and 0
  // means blank it all, not leave it alone.
  for (int lines : {0, 3, 7}) {
    TextScreen screen;
    for (int row = 1; row <= 4; ++row) screen.PrintAt(row, 1, "abcd", 7);
    screen.ScrollUp(CellRect{1, 1, 3, 4}, lines, 0x70);
    EXPECT_EQ(screen.Text(1, 1, 4), "    ") << lines;
    EXPECT_EQ(screen.Text(3, 1, 4), "    ") << lines;
    EXPECT_EQ(screen.At(3, 4).attr, 0x70) << lines;
    EXPECT_EQ(screen.Text(4, 1, 4), "abcd") << lines;
  }
}

TEST(TextScreenTest, SaveAndRestoreRectangle) {
  TextScreen screen;
  screen.PrintAt(10, 10, "under the window", 0x1F);
  const SavedRect saved = screen.Save(CellRect{9, 8, 12, 30});
  screen.Fill(CellRect{9, 8, 12, 30}, ' ', 0x31);
  screen.PrintAt(10, 10, "popup", 0x4F);
  screen.Put(13, 8, 'K', 7);  // outside the rectangle: must stay
  screen.Restore(saved);
  EXPECT_EQ(screen.Text(10, 10, 16), "under the window");
  EXPECT_EQ(screen.At(10, 10).attr, 0x1F);
  EXPECT_EQ(screen.At(9, 8), Cell{});
  EXPECT_EQ(screen.At(13, 8).ch, 'K');
}

TEST(TextScreenTest, SaveClipsToTheScreen) {
  TextScreen screen;
  screen.Put(25, 80, 'Z', 0x0C);
  // Only rows 24 and 25 and columns 79 and 80 are on the screen, so four cells are kept of the
  // sixteen asked for.
  const SavedRect saved = screen.Save(CellRect{24, 79, 27, 82});
  EXPECT_EQ(saved.cells.size(), 4u);
  screen.Clear();
  screen.Restore(saved);
  EXPECT_EQ(screen.At(25, 80), (Cell{'Z', 0x0C}));
  // A 2 by 2 rectangle needs four cells and this has one. Restore must skip it whole, so even the
  // one cell it has is not written.
  screen.Restore(SavedRect{CellRect{1, 1, 2, 2}, {Cell{'x', 7}}});  // malformed: ignored
  EXPECT_EQ(screen.At(1, 1).ch, ' ');
}

TEST(TextScreenTest, CursorIsClampedToTheScreen) {
  TextScreen screen;
  screen.SetCursor(30, 100);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorCol(), 80);
  screen.SetCursor(-1, 0);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 1);
}

TEST(TextScreenTest, DirtyTrackingPerRowAndCursor) {
  TextScreen screen;
  // A new screen counts as changed, so the first repaint draws it in full.
  EXPECT_TRUE(screen.RowDirty(1));
  screen.MarkClean();
  EXPECT_FALSE(screen.AnyDirty());

  screen.Put(3, 3, ' ', 7);  // same as before: no change
  EXPECT_FALSE(screen.AnyDirty());
  screen.Put(3, 3, 'x', 7);
  screen.SetAttr(7, 1, 0x1F);
  EXPECT_TRUE(screen.RowDirty(3));
  EXPECT_TRUE(screen.RowDirty(7));
  EXPECT_FALSE(screen.RowDirty(4));
  // Writing cells leaves the cursor mark alone, just as a new cursor shape below leaves the rows
  // alone.
  EXPECT_FALSE(screen.CursorDirty());
  screen.MarkClean();

  screen.SetCursorShape(0, 7);
  EXPECT_TRUE(screen.CursorDirty());
  EXPECT_FALSE(screen.RowDirty(1));
  screen.MarkClean();
  screen.SetCursorVisible(false);
  // AnyDirty covers the cursor too: hiding it is a change even when no row was written.
  EXPECT_TRUE(screen.AnyDirty());
  screen.MarkClean();
  screen.MarkAllDirty();
  EXPECT_TRUE(screen.RowDirty(25));
  EXPECT_TRUE(screen.CursorDirty());
}

}  // namespace
}  // namespace morva
