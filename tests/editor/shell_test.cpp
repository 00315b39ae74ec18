// The editor's main screen and menu.

#include <gtest/gtest.h>

#include "editor_test_support.h"

namespace morva::testing {
namespace {

class ShellTest : public EditorTest {};

TEST_F(ShellTest, EnterAtOnceQuits) {
  Keys({kEnter});
  RunToEnd();
  EXPECT_TRUE(std::filesystem::is_empty(root_));
  EXPECT_EQ(Screen().RowText(1), std::string(80, ' '));
}

TEST_F(ShellTest, MainScreenShowsBannerAndMenu) {
  RunUntilScriptEnds();
  EXPECT_EQ(Screen().RowText(1), std::string(80, '\xB0'));
  EXPECT_EQ(Screen().At(1, 1).attr, 113);
  EXPECT_EQ(ScreenText(2, 15, 50), "\xB0" + std::string(48, ' ') + "\xB0");
  EXPECT_EQ(Screen().At(2, 16).attr, 49);
  // "MORVA" in block letters on rows 3 to 10 from column 16, eight columns a letter
  EXPECT_EQ(Screen().At(3, 16).ch, 219);  // M's left stroke
  EXPECT_EQ(Screen().At(3, 16).attr, 49);
  EXPECT_EQ(Screen().At(3, 56).ch, 176);  // nothing after the fifth letter
  EXPECT_EQ(ScreenText(10, 16, 40), std::string(40, '\xB0'));
  EXPECT_EQ(ScreenText(15, 16, 48),
            std::string(14, ' ') + "The Morva Vers 1.90 " + std::string(14, ' '));
  EXPECT_EQ(Screen().At(15, 16).attr, 62);
  EXPECT_EQ(ScreenText(17, 16, 48), "      Edit File Areas" + std::string(27, ' '));
  EXPECT_EQ(Screen().At(17, 16).attr, 49);
  EXPECT_EQ(ScreenText(20, 16, 10), "      Quit");
  EXPECT_EQ(Screen().At(20, 16).attr, 79);  // Quit is highlighted at first
}

TEST_F(ShellTest, EveryReturnFromAFormRedrawsTheMainScreen) {
  SavedRect first;
  onExhausted_ = [&] { first = Screen().Save(CellRect{}); };
  RunUntilScriptEnds();
  onExhausted_ = nullptr;

  const std::vector<std::vector<std::string>> visits = {
      {kEsc, kEnter, kF8},              // Esc: the door configuration form
      {kUp, kUp, kEnter, kEnter, kF8},  // item 2: the same form
      {kUp, kEnter, kEnter, kF8},       // item 3: the protocol form
      {kDown, kEnter, "n", kEnter},     // item 1: no area table, and "n" ends the program
  };
  for (size_t i = 0; i < visits.size(); ++i) {
    for (const std::string& key : visits[i]) console_.AddKey(key);
    if (i + 1 == visits.size()) {
      RunToEnd();
      break;
    }
    SavedRect back;
    onExhausted_ = [&] { back = Screen().Save(CellRect{}); };
    RunUntilScriptEnds();
    onExhausted_ = nullptr;
    EXPECT_TRUE(back.cells == first.cells) << "visit " << i;
  }
  EXPECT_TRUE(std::filesystem::exists("morva.cnf"));
  EXPECT_TRUE(std::filesystem::exists("Protocol.mv"));
}

TEST_F(ShellTest, EscOpensTheConfigurationForm) {
  Keys({kEsc});
  RunUntilScriptEnds();
  EXPECT_EQ(ScreenText(10, 19, 33), "[ Enter Configuration File Name ]");
  EXPECT_EQ(ScreenText(2, 21, 32), "[ The Morva Configuration File ]");
  EXPECT_EQ(ScreenText(12, 28, 12), "morva.cnf   ");  // blanks until the first redraw
}

}  // namespace
}  // namespace morva::testing
