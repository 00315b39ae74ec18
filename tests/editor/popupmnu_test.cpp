/*
 * Drives POPUPMNU with scripted keys and checks the returned choice, the error sounds, the screen
 * and the caller's item list. Choices count from 1 and Esc gives 0. To look at an open menu, a
 * test leaves Enter and Esc out of the script: onExhausted_ reads the screen when the keys run
 * out, and ScriptEnded then leaves the call.
 */
#include "editor/popupmnu.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor/screen_ops.h"
#include "editor_test_support.h"

namespace morva::testing {
namespace {

class PopupMenuTest : public EditorTest {
 protected:
  int Run(std::initializer_list<std::string> keys, int first = 1) {
    Keys(keys);
    EditorConsole io(console_, clock_);
    MenuSpec spec{"Pick", 5, 10, 20, 49, 79, 62, 4, true, first};
    return POPUPMNU(io, spec, items_);
  }
  std::vector<std::string> items_ = {"  One  ", "Two", " Three"};
};

TEST_F(PopupMenuTest, ChoosesTheHighlightedItem) {
  struct {
    std::vector<std::string> keys;
    int first;
    int result;
  } cases[] = {
      {{kEnter}, 2, 2},           {{kDown, kEnter}, 1, 2},
      {{kDown, kEnter}, 3, 1},  // Down from the last item wraps to the first
      {{kUp, kEnter}, 1, 3},    // Up from the first wraps to the last
      {{kUp, kUp, kEnter}, 3, 1}, {{kEsc}, 2, 0},
  };
  // Run takes an initializer_list, which a stored vector cannot supply, so the loop queues the
  // keys itself.
  for (const auto& c : cases) {
    items_ = {"One", "Two", "Three"};
    for (const std::string& key : c.keys) console_.AddKey(key);
    EditorConsole io(console_, clock_);
    MenuSpec spec{"Pick", 5, 10, 20, 49, 79, 62, 4, true, c.first};
    EXPECT_EQ(POPUPMNU(io, spec, items_), c.result) << "first " << c.first;
  }
}

TEST_F(PopupMenuTest, OtherKeysGiveTheErrorSoundAndChangeNothing) {
  // Starting on item 2 shows that neither refused key moved the highlight: Enter still returns 2.
  EXPECT_EQ(Run({"x", kLeft, kEnter}, 2), 2);
  EXPECT_EQ(CountBeeps(kErrorSoundLowHz), 2);
}

TEST_F(PopupMenuTest, PutsTheScreenBackAndTrimsTheItems) {
  EditorConsole io(console_, clock_);
  // On a patterned, coloured background, cells the menu failed to put back would differ from the
  // saved ones.
  FillBackground(io);
  SavedRect before = Screen().Save(CellRect{});
  EXPECT_EQ(Run({kDown, kEsc}), 0);
  SavedRect after = Screen().Save(CellRect{});
  EXPECT_TRUE(before.cells == after.cells);
  EXPECT_EQ(items_, (std::vector<std::string>{"One", "Two", "Three"}));
}

TEST_F(PopupMenuTest, DrawsTitleSeparatorItemsAndHighlight) {
  EditorConsole io(console_, clock_);
  FillBackground(io);
  Keys({kDown});
  onExhausted_ = [this] {
    // window (5,10)-(11,29): frame, title centred in 18 columns, separator, items
    EXPECT_EQ(Screen().At(5, 10).ch, 218);
    EXPECT_EQ(Screen().At(11, 29).ch, 217);
    EXPECT_EQ(ScreenText(6, 11, 18), "       Pick       ");
    EXPECT_EQ(Screen().At(6, 11).attr, 62);
    EXPECT_EQ(ScreenText(7, 10, 20), "\xC6" + std::string(18, '\xCD') + "\xB5");
    // One blank goes before the item, whose own two leading blanks are still drawn, which makes
    // three.
    EXPECT_EQ(ScreenText(8, 11, 18), "   One            ");
    EXPECT_EQ(Screen().At(8, 11).attr, 49);
    EXPECT_EQ(ScreenText(9, 11, 18), " Two              ");
    EXPECT_EQ(Screen().At(9, 11).attr, 79);  // the highlight moved down
    EXPECT_EQ(Screen().At(12, 12).attr, kShadowAttribute);
  };
  MenuSpec spec{"Pick", 5, 10, 20, 49, 79, 62, 4, true, 1};
  EXPECT_THROW(POPUPMNU(io, spec, items_), ScriptEnded);
}

TEST_F(PopupMenuTest, CutsLongItemsToTheWindow) {
  items_ = {"abcdefghijklmnopqrstuvwxyz"};
  EditorConsole io(console_, clock_);
  // Of the 12 columns, two go to the frame and one to the leading blank, so 9 letters fit: a to i.
  onExhausted_ = [this] { EXPECT_EQ(ScreenText(8, 10, 12), "\xB3 abcdefghi\xB3"); };
  MenuSpec spec{"", 5, 10, 12, 49, 79, 62, 1, true, 1};
  EXPECT_THROW(POPUPMNU(io, spec, items_), ScriptEnded);
}

}  // namespace
}  // namespace morva::testing
