// The main menu through whole sessions: the menu screen and its prompt, hot keys, the
// dispatch, help, the colour toggle, the archive viewer, and a flat stack over thousands
// of menu round trips.

#include "door/app/main_menu.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>

#include "door/transfers/tape_restore.h"
#include "harness.h"
#include "platform/screen/local_console.h"

namespace morva {
namespace {

using testing::CountOf;
using testing::DoorSession;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPrompt = "[Time Left: 60] Choice >";

// A menu screen long enough to be cut short in the middle.
std::string LongMenu() {
  std::string menu = "MORVA MAIN MENU\r\n";
  for (int i = 1; i <= 20; ++i) menu += "menu line " + std::to_string(i) + "\r\n";
  return menu;
}

TEST(MainMenuTest, ShowsTheMenuScreenAndThePrompt) {
  DoorSession bbs;
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.Sent(),
            "\f"                                                 // start-up clears the screen
            "\f"                                                 // the menu loop clears it
            "MORVA MAIN MENU\r\n"                                //
            "[L]ist [Y]our stats [H]elp [R]eturn [G]oodbye\r\n"  //
            "[Time Left: 60] Choice >"                           //
            "\fReturning to MORVA TEST BBS . . .");
  EXPECT_TRUE(bbs.door().session.CarrierWatch);
}

TEST(MainMenuTest, AnsiPromptCarriesItsColours) {
  DoorSession bbs;
  bbs.drop[9] = "1";
  bbs.WriteFile("morva.ans", "\x1b[1;33mANSI MENU\r\n");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr("\x1b[0m\f\x1b[2J\x1b[H\x1b[1;33mANSI MENU\r\n"));
  EXPECT_THAT(bbs.Sent(), HasSubstr("\x1b[0;36m[\x1b[0;1;36mTime Left: 60\x1b[0;36m]"
                                    "\x1b[0;1;36m Choice \x1b[0;36m>"));
  EXPECT_THAT(bbs.Sent(), Not(HasSubstr("MORVA MAIN MENU")));  // the .asc is not shown
}

TEST(MainMenuTest, GraphicsModeThreeIsTakenAsAnsi) {
  DoorSession bbs;
  bbs.drop[9] = "3";
  bbs.WriteFile("morva.ans", "ANSI MENU\r\n");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.door().session.GraphicsMode, "1");
  EXPECT_THAT(bbs.Sent(), HasSubstr("ANSI MENU"));
}

TEST(MainMenuTest, HotKeyCutsTheMenuShortAndIsDispatchedWithoutThePrompt) {
  DoorSession bbs;
  bbs.WriteFile("morva.asc", LongMenu());
  bbs.CallerTypesAfterSent(60, "Y");
  bbs.CallerTypes("x");  // ends the statistics' pause
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.Sent();
  const size_t stats = sent.find("The Morva Stats for");
  ASSERT_NE(stats, std::string::npos);
  // The first menu stopped after about 60 bytes and no prompt came before the statistics.
  EXPECT_THAT(sent.substr(0, stats), Not(HasSubstr("menu line 20")));
  EXPECT_THAT(sent.substr(0, stats), Not(HasSubstr("Choice >")));
  // The next menu is shown whole.
  EXPECT_THAT(sent.substr(stats), HasSubstr("menu line 20\r\n[Time Left: 60] Choice >"));
}

TEST(MainMenuTest, WithoutHotKeysTheWholeMenuIsShownFirst) {
  DoorSession bbs;
  bbs.Config(kHotKeys) = "D";
  bbs.WriteFile("morva.asc", LongMenu());
  // Typed during the display: nothing stops the menu, and the key is kept for the prompt
  // that follows the whole screen.
  bbs.CallerTypesAfterSent(60, "Y");
  bbs.CallerTypes("x");  // ends the statistics' pause
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.Sent();
  const size_t stats = sent.find("The Morva Stats for");
  ASSERT_NE(stats, std::string::npos);
  EXPECT_THAT(sent.substr(0, stats), HasSubstr("menu line 20\r\n[Time Left: 60] Choice >\f"));
}

TEST(MainMenuTest, EnterRedrawsAndAnUnknownKeyWaitsSilently) {
  DoorSession bbs;
  bbs.CallerTypes("\rQ");
  bbs.CallerTypes("y");  // lower case works
  bbs.CallerTypes("x");  // the statistics' pause
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.Sent();
  EXPECT_EQ(CountOf(sent, "MORVA MAIN MENU"), 3);
  EXPECT_EQ(CountOf(sent, kPrompt), 3);
  // After the second prompt, "Q" sent nothing: the statistics follow at once.
  const size_t second = sent.find(kPrompt, sent.find(kPrompt) + 1);
  EXPECT_EQ(sent.substr(second + kPrompt.size(), 1), "\f");
  EXPECT_EQ(sent.find("The Morva Stats"), sent.find('\f', second) + 1 + (52 - 10) / 2);
}

TEST(MainMenuTest, EmptySearchAnswersComeBackToTheMenu) {
  DoorSession bbs;
  bbs.CallerTypes("K\r");  // an empty text
  bbs.CallerTypes("S\r");  // an empty file name
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(CountOf(bbs.Sent(), "MORVA MAIN MENU"), 3);
  EXPECT_EQ(CountOf(bbs.Sent(), "Enter String To Search For >"), 1);
  EXPECT_EQ(CountOf(bbs.Sent(), "Enter Filename To Search For >"), 1);
}

TEST(MainMenuTest, MissingMenuScreenShowsThePromptEachTime) {
  DoorSession bbs;
  std::filesystem::remove(bbs.Path("morva.asc"));
  bbs.CallerTypes("Yx");
  bbs.CallerTypes("R");
  bbs.Run();
  // The "Y" is not taken again for want of a menu screen: the prompt comes back.
  EXPECT_EQ(CountOf(bbs.Sent(), "The Morva Stats"), 1);
  EXPECT_EQ(CountOf(bbs.Sent(), kPrompt), 2);
  EXPECT_THAT(bbs.Sent(), HasSubstr("Returning to"));
}

TEST(MainMenuTest, GoodbyeOnlyWhenLogoffIsAllowed) {
  DoorSession bbs;
  bbs.Config(kLogoffAllowed) = "D";
  bbs.CallerTypes("GR");
  bbs.Run();
  const std::string sent = bbs.Sent();
  // "G" shows nothing: "R" follows the prompt directly.
  EXPECT_THAT(sent, HasSubstr(kPrompt + "\fReturning to"));
  EXPECT_FALSE(bbs.Exists("system.log"));
}

TEST(MainMenuTest, ColourToggleSwitchesBothWays) {
  DoorSession bbs;
  bbs.drop[9] = "1";
  bbs.WriteFile("morva.ans", "ANSI MENU\r\n");
  bbs.CallerTypes("T");
  bbs.CallerTypes("T");
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.Sent();
  const size_t first = sent.find("ANSI MENU");
  const size_t plain = sent.find("MORVA MAIN MENU");
  const size_t second = sent.find("ANSI MENU", first + 1);
  ASSERT_NE(plain, std::string::npos);
  EXPECT_LT(first, plain);
  EXPECT_LT(plain, second);
  // The grey is sent before the colours are dropped; the plain menu has no colours at all.
  const size_t toggle = sent.find(">", first);
  EXPECT_EQ(sent.substr(toggle + 1, 8), "\x1b[0;37m\f");
  const size_t plainEnd = sent.find(kPrompt, plain) + kPrompt.size();
  const std::string plainPart = sent.substr(toggle + 8, plainEnd - toggle - 8);
  EXPECT_EQ(plainPart.find('\x1b'), std::string::npos) << plainPart;
  EXPECT_EQ(bbs.door().session.GraphicsMode, "1");
}

TEST(MainMenuTest, ColourOffEndsMaintenanceMode) {
  // The sysop switches maintenance on in the area menu, goes back, turns colour off and
  // lists an area: the plain lister offers the caller's commands, not the sysop's.
  DoorSession bbs;
  bbs.drop[9] = "1";
  bbs.drop[10] = "100";
  bbs.Config(ConfigLine::kMaintSecurity) = "100";
  bbs.WriteFile("files/util/FILES.BBS", "FOO.ZIP      Foo\r\n");
  bbs.WriteFile("files/util/FOO.ZIP", "foo");
  bbs.CallerTypes("L!=");
  bbs.CallerTypes("T");
  bbs.CallerTypes("L");
  bbs.CallerTypes("A");
  bbs.CallerTypes("Q=R");
  bbs.Run();
  const std::string sent = bbs.Sent();
  EXPECT_NE(sent.find("Status: \x1b[5;1;31mOn"), std::string::npos);
  const size_t plain = sent.find("MORVA MAIN MENU");
  ASSERT_NE(plain, std::string::npos);
  EXPECT_NE(sent.find("Q)uit >", plain), std::string::npos);
  EXPECT_EQ(sent.find(")ill", plain), std::string::npos);
  EXPECT_FALSE(bbs.door().areaMenu.MaintMode);
}

TEST(MainMenuTest, ColourToggleIgnoresAnOtherGraphicsMode) {
  DoorSession bbs;
  bbs.drop[9] = "1 ";  // a trailing blank: neither plain nor ANSI
  bbs.CallerTypes("TR");
  bbs.Run();
  EXPECT_EQ(CountOf(bbs.Sent(), "MORVA MAIN MENU"), 1);
  EXPECT_EQ(bbs.door().session.GraphicsMode, "1 ");
}

// ---- help ---------------------------------------------------------------------------------

std::string HelpLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "help " + std::to_string(i) + "\r\n";
  return text;
}

TEST(MainMenuTest, HelpPagesEveryTwentyTwoLines) {
  DoorSession bbs;
  bbs.WriteFile("Help.mv", HelpLines(44));
  bbs.CallerTypes("H");
  bbs.CallerTypes("MMx");  // two page prompts, then the pause
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.Sent();
  EXPECT_EQ(CountOf(sent, "<M>ore <Q>uit >"), 2);
  EXPECT_THAT(sent, HasSubstr("help 22\r\n<M>ore <Q>uit >\r\nhelp 23\r\n"));
  EXPECT_THAT(sent, HasSubstr("help 44\r\n<M>ore <Q>uit >\r\nHit Enter To Continue..."));
  EXPECT_EQ(CountOf(sent, "MORVA MAIN MENU"), 2);
}

TEST(MainMenuTest, HelpQuitsAtThePagePrompt) {
  DoorSession bbs;
  bbs.WriteFile("HELP.MV", HelpLines(30));
  bbs.CallerTypes("Hq");
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.Sent();
  EXPECT_THAT(sent, HasSubstr("help 22\r\n<M>ore <Q>uit >\r\n\f"));
  EXPECT_THAT(sent, Not(HasSubstr("help 23")));
  EXPECT_THAT(sent, Not(HasSubstr("Hit Enter To Continue")));
}

TEST(MainMenuTest, HelpWithoutAFileIsNothing) {
  DoorSession bbs;
  bbs.CallerTypes("HR");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr(kPrompt + "\f" + "MORVA MAIN MENU"));
}

TEST(MainMenuTest, HelpLinesAreCyanForAnAnsiCaller) {
  DoorSession bbs;
  bbs.drop[9] = "1";
  bbs.WriteFile("Help.mv", "first\r\n");
  bbs.CallerTypes("Hx");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr("\x1b[0;36mfirst\r\n\x1b[0;36mHit Enter To Continue..."));
}

// ---- the archive viewer -------------------------------------------------------------------

TEST(MainMenuTest, ViewerRunsOnTheCallersLineAndTheLineIsPreparedAgain) {
  DoorSession bbs;
  bbs.Config(kZipViewer) = "printf 'VIEWED in %s' \"$(basename \"$PWD\")\"; cd /";
  bbs.CallerTypes("V");
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string dirName = std::filesystem::path(bbs.Path()).filename().string();
  EXPECT_THAT(bbs.Sent(), HasSubstr(kPrompt + "VIEWED in " + dirName + "\f"));
  EXPECT_EQ(bbs.link.child_count(), 1);
  EXPECT_EQ(bbs.link.initialise_count(), 2);  // start-up, then after the viewer
  EXPECT_EQ(CountOf(bbs.Sent(), "MORVA MAIN MENU"), 2);
}

TEST(MainMenuTest, NoViewerConfiguredIsNothing) {
  DoorSession bbs;
  bbs.CallerTypes("VR");
  bbs.Run();
  EXPECT_EQ(bbs.link.child_count(), 0);
  EXPECT_EQ(bbs.link.initialise_count(), 1);
  EXPECT_EQ(CountOf(bbs.Sent(), "MORVA MAIN MENU"), 2);
}

// ---- the menu entry's housekeeping ----------------------------------------------------------

TEST(MainMenuTest, FilesRestoredFromTapeAreRemovedAtTheMenu) {
  DoorSession bbs;
  bbs.WriteFile("tape/A.ZIP", "a");
  bbs.WriteFile("tape/B.ZIP", "b");
  bbs.WriteFile("tape/KEEP.ZIP", "k");
  bbs.door().settings.NodeNumber = 1;  // as start-up reads it: the list's name carries it
  const std::string list = TapeRestoreListName(bbs.door());
  bbs.WriteFile(list, "A.ZIP\r\nB.ZIP,MISSING.ZIP\r\n");
  bbs.door().transfer.TapeFilesRestored = true;
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_FALSE(bbs.Exists("tape/A.ZIP"));
  EXPECT_FALSE(bbs.Exists("tape/B.ZIP"));
  EXPECT_TRUE(bbs.Exists("tape/KEEP.ZIP"));
  EXPECT_FALSE(bbs.Exists(list));
  EXPECT_FALSE(bbs.door().transfer.TapeFilesRestored);
}

TEST(MainMenuTest, RatioIsRecomputedAtTheMenu) {
  DoorSession bbs;
  bbs.user.UserDownloads = 7;
  bbs.user.UserUploads = 2;
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_FLOAT_EQ(bbs.door().menu.CurrentRatio, 3.5f);
  EXPECT_EQ(bbs.door().session.HotKeySet, "DUVRGHTCSYLNK");
}

TEST(MainMenuTest, SharingErrorShowsTheShareMessageAndTheSessionGoesOn) {
  DoorSession bbs;
  bbs.WriteFile("Help.mv", "help\r\n");
  // Another node holds the help file for its own use.
  const int fd = ::open(bbs.Path("Help.mv").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  bbs.CallerTypes("Hx");
  bbs.CallerTypes("=");  // the session goes on at the area menu; back to the main menu
  bbs.CallerTypes("R");
  bbs.Run();
  ::close(fd);
  EXPECT_THAT(bbs.Sent(),
              HasSubstr("\f\r\nShare Error, File in use in this area , Try again later...\r\n"
                        "Hit Enter To Continue...\f"));
  EXPECT_LT(bbs.Sent().find("Share Error"), bbs.Sent().find("File Directories"));
  EXPECT_FALSE(bbs.Exists("error.mv"));
  EXPECT_THAT(bbs.Sent(), HasSubstr("Returning to"));
}

// ---- a long session keeps a flat stack -------------------------------------------------------

TEST(MainMenuTest, ThousandsOfMenuRoundTripsKeepTheStackFlat) {
  DoorSession bbs;
  bbs.drop[11] = "600";  // each answer comes at a wait of up to a second
  bbs.Config(kBbsLogPath) = bbs.Path("no/such/dir/system.log");  // "G" fails every time
  bbs.ExpectErrorTrap();
  bbs.WriteFile("Help.mv", "help\r\n");
  uintptr_t lowest = UINTPTR_MAX;
  uintptr_t highest = 0;
  bbs.onKeyboardLook = [&] {
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    lowest = std::min(lowest, frame);
    highest = std::max(highest, frame);
  };
  for (int i = 0; i < 5000; ++i) bbs.CallerTypes("\r");
  for (int i = 0; i < 300; ++i) {
    bbs.CallerTypes("Yx");  // a command returning to the menu
    bbs.CallerTypes("Hx");
    bbs.CallerTypes("Gx");  // an error: the trap, then the menu again
    bbs.CallerTypes("TT");  // menu set-up
  }
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.AnswersLeft(), 0u);
  EXPECT_THAT(bbs.Sent(), HasSubstr("Returning to"));
  EXPECT_EQ(CountOf(bbs.ReadFile("error.mv"), "Error code: 76"), 300);
  // Recursion into the menu would add at least a frame per round trip: thousands of them.
  EXPECT_LT(highest - lowest, 32u * 1024u);
}

}  // namespace
}  // namespace morva
