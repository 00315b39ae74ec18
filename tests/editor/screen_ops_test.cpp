/*
 * Checks the drawing helpers by reading back characters, attributes and beeps from the fake screen
 * and console. Rectangles are given as top, left, bottom, right, counted from 1 with both ends
 * included, so columns 3 to 20 make 18 characters. Most tests fill the background first, so that a
 * cell left alone can be told from a painted one.
 */
#include "editor/screen_ops.h"

#include <gtest/gtest.h>

#include "editor_test_support.h"

namespace morva::testing {
namespace {

class ScreenOpsTest : public EditorTest {
 protected:
  EditorConsole io_{console_, clock_};
};

TEST_F(ScreenOpsTest, FramedWindowDrawsBothFrameStyles) {
  FramedWindow(io_, "", 0, 2, 3, 6, 20, 27, kDoubleFrame, kNoShadow, kSilent);
  EXPECT_EQ(ScreenText(2, 3, 18), "\xC9" + std::string(16, '\xCD') + "\xBB");
  EXPECT_EQ(ScreenText(4, 3, 18), "\xBA" + std::string(16, ' ') + "\xBA");
  EXPECT_EQ(ScreenText(6, 3, 18), "\xC8" + std::string(16, '\xCD') + "\xBC");
  EXPECT_EQ(Screen().At(4, 10).attr, 27);

  FramedWindow(io_, "", 0, 10, 3, 12, 8, 47, kSingleFrame, kNoShadow, kSilent);
  EXPECT_EQ(ScreenText(10, 3, 6), "\xDA\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(ScreenText(11, 3, 6), "\xB3    \xB3");
  EXPECT_EQ(ScreenText(12, 3, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");
  EXPECT_TRUE(console_.Beeps().empty());
}

TEST_F(ScreenOpsTest, ShadowFallsOneRowBelowAndTwoColumnsRight) {
  FillBackground(io_);
  // The window ends at row 8, column 20, so the shadow takes row 9 from column 12 to 22 and
  // columns 21 and 22 from row 6 down. The cells checked for 113 lie just outside it.
  FramedWindow(io_, "", 0, 5, 10, 8, 20, 47, kSingleFrame, kShadow, kTone);
  for (int col = 12; col <= 22; ++col) EXPECT_EQ(Screen().At(9, col).attr, 8) << col;
  for (int row = 6; row <= 9; ++row) {
    EXPECT_EQ(Screen().At(row, 21).attr, 8) << row;
    EXPECT_EQ(Screen().At(row, 22).attr, 8) << row;
  }
  EXPECT_EQ(Screen().At(9, 21).ch, kLightShade);  // characters stay
  EXPECT_EQ(Screen().At(9, 11).attr, 113);
  EXPECT_EQ(Screen().At(5, 21).attr, 113);
  EXPECT_EQ(Screen().At(9, 23).attr, 113);
  ASSERT_EQ(console_.Beeps().size(), 1u);
  EXPECT_EQ(console_.Beeps()[0].frequency, kOpeningToneHz);
}

TEST_F(ScreenOpsTest, RestoreRectanglePutsBackTheLastSave) {
  FillBackground(io_);
  SaveRectangle(io_, 3, 3, 6, 10);
  // Drawn without a shadow because only the window's own rectangle was saved: shadow cells outside
  // it would survive the restore.
  FramedWindow(io_, "", 0, 3, 3, 6, 10, 47, kSingleFrame, kNoShadow, kSilent);
  RestoreRectangle(io_);
  EXPECT_EQ(ScreenText(3, 3, 8), std::string(8, '\xB0'));
  EXPECT_EQ(Screen().At(6, 10).attr, 113);
}

TEST_F(ScreenOpsTest, BackgroundFillCoversTheWholeScreen) {
  FillBackground(io_);
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(Screen().RowText(row), std::string(80, '\xB0'));
    EXPECT_EQ(Screen().At(row, 80).attr, 113);
  }
}

TEST_F(ScreenOpsTest, BannerPaintsSetPixelsOnly) {
  FillBackground(io_);
  // "L": two columns down the left side, a bottom bar seven wide, an empty last row
  BannerText(io_, "lL", 3, 16, 49);
  // Letters are eight columns apart, so the second starts at 16 + 8 = 24. Both cases of the letter
  // must give the same shape.
  for (int left : {16, 24}) {
    EXPECT_EQ(Screen().At(3, left).ch, kFullBlock);
    EXPECT_EQ(Screen().At(3, left + 1).ch, kFullBlock);
    EXPECT_EQ(Screen().At(3, left).attr, 49);
    EXPECT_EQ(Screen().At(3, left + 2).ch, kLightShade);
    EXPECT_EQ(Screen().At(3, left + 2).attr, 113);
    EXPECT_EQ(ScreenText(9, left, 8), std::string(7, '\xDB') + "\xB0");
    EXPECT_EQ(ScreenText(10, left, 8), std::string(8, '\xB0'));
  }
}

}  // namespace
}  // namespace morva::testing
