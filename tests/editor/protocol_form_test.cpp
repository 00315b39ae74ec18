// The protocol table form, driven through the editor from its main menu.

#include <gtest/gtest.h>

#include "editor_test_support.h"
#include "platform/dos/dos_ordinary_user.h"

namespace morva::testing {
namespace {

std::string Pad(const std::string& text, size_t width) {
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}
std::string Le16(int value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
// One 180-byte record, laid out field by field.
std::string Record(const std::string& key, const std::string& desc, const std::string& download,
                   const std::string& upload, int efficiency, const std::string& type, int files) {
  return Pad(key, 1) + Pad(desc, 30) + Pad(download, 72) + Pad(upload, 72) + Le16(efficiency) +
         Pad(type, 1) + Le16(files);
}

const std::string kZmodem = Record("Z", "Zmodem", "DSZ SZ", "dsz.rz", 90, "D", 10);
const std::string kXmodem = Record("X", "Xmodem", "sx F$", "rx", 80, "E", 1);
const std::string kKermit = Record("K", "Kermit", "kermit -s F$", "kermit -r", 60, "O", 5);

class ProtocolFormTest : public EditorTest {
 protected:
  // Main menu item 3, then the name prompt.
  void Open(const std::string& name = "") {
    Keys({kUp, kEnter});
    if (!name.empty()) {
      Repeat(kBackspace, 11);  // after "Protocol.mv"
      Type(name);
    }
    Keys({kEnter});
  }
  void Quit() { Keys({kF8, kEnter}); }
  // The record number and description on screen.
  std::string ShownRecord() { return ScreenText(3, 72, 4) + "|" + ScreenText(3, 27, 10); }
};

TEST_F(ProtocolFormTest, NamePromptOffersTheTableInsideTheFormWindow) {
  Keys({kUp, kEnter});
  RunUntilScriptEnds();
  EXPECT_EQ(ScreenText(6, 19, 33), "[ Enter Configuration File Name ]");
  EXPECT_EQ(ScreenText(8, 28, 12), "Protocol.mv ");
  EXPECT_EQ(Screen().At(8, 28).attr, 15);  // the prompt is open
}

TEST_F(ProtocolFormTest, TableWithoutRecordsWritesRecordOne) {
  for (bool exists : {false, true}) {
    std::filesystem::remove("Protocol.mv");
    if (exists) WriteFileBytes("Protocol.mv", "");
    Open();
    Keys({kF10});
    Quit();
    RunToEnd();
    EXPECT_EQ(ReadFileBytes("Protocol.mv"), Record(" ", "", "", "", 0, " ", 0)) << exists;
  }
}

TEST_F(ProtocolFormTest, EditedRecordIsWrittenInPlace) {
  WriteFileBytes("Protocol.mv", kZmodem + kXmodem);
  Open();
  Type("Ymodem-G\r");          // description, overwriting
  Type("e\r");                 // result type: "E", so one file per transfer
  Keys({kDel, kDel, kEnter});  // efficiency left empty: 75
  Type("y\r");                 // key
  Keys({kEnter});              // files allowed
  Repeat(kDel, 6);
  Type("sb -b F$\r");  // download command
  Keys({kF10});
  Quit();
  RunToEnd();
  EXPECT_EQ(ReadFileBytes("Protocol.mv"),
            Record("Y", "Ymodem-G", "sb -b F$", "dsz.rz", 75, "E", 1) + kXmodem);
}

TEST_F(ProtocolFormTest, ShowsTheRecordAndTheKeysInUse) {
  WriteFileBytes("Protocol.mv", kZmodem + kXmodem + kKermit);
  Open();
  RunUntilScriptEnds();
  EXPECT_EQ(ScreenText(3, 5, 32), "Protocol Description: Zmodem    ");
  EXPECT_EQ(ScreenText(3, 58, 18), "Record Number: 1  ");
  EXPECT_EQ(ScreenText(5, 45, 17), "Efficiency : 90 %");
  EXPECT_EQ(ScreenText(7, 5, 41), "Keys in Use: ZXK" + std::string(25, ' '));
  EXPECT_EQ(ScreenText(8, 44, 4), "10  ");
  EXPECT_EQ(ScreenText(11, 5, 8), "DSZ SZ  ");
  EXPECT_EQ(ScreenText(14, 14, 10), std::string(10, '\xCD'));
  EXPECT_EQ(ScreenText(14, 24, 35), "[ Enter Menu Protocol Description ]");
  EXPECT_EQ(Screen().At(3, 27).attr, 29);  // field 1 is open
}

TEST_F(ProtocolFormTest, HelpLineLeavesNoTraceOfThePreviousHelp) {
  // The upload command's help starts at column 13, the description's at column 14 after
  // its ten double lines: coming round to field 1, the bottom frame line must be whole.
  WriteFileBytes("Protocol.mv", kZmodem);
  Open();
  Repeat(kEnter, 7);
  RunUntilScriptEnds();
  EXPECT_EQ(ScreenText(14, 3, 75), "\xC8" + std::string(20, '\xCD') +
                                       "[ Enter Menu Protocol Description ]" +
                                       std::string(18, '\xCD') + "\xBC");
}

TEST_F(ProtocolFormTest, PagingWrapsAround) {
  struct {
    std::vector<std::string> keys;
    std::string shown;
  } cases[] = {
      {{kF3}, " 3  |Kermit    "},
      {{kF4}, " 2  |Xmodem    "},
      {{kF4, kF4, kF4}, " 1  |Zmodem    "},
      {{kF3, kF4}, " 1  |Zmodem    "},
  };
  for (const auto& c : cases) {
    WriteFileBytes("Protocol.mv", kZmodem + kXmodem + kKermit);
    Open();
    for (const std::string& key : c.keys) console_.AddKey(key);
    RunUntilScriptEnds();
    EXPECT_EQ(ShownRecord(), c.shown);
  }
}

TEST_F(ProtocolFormTest, ExitCodeTypeShowsOneFileOnTheNextRedraw) {
  WriteFileBytes("Protocol.mv", kZmodem);
  Open();
  Keys({kEnter, "e", kF10});
  RunUntilScriptEnds();
  EXPECT_EQ(ScreenText(8, 44, 3), "1  ");
  EXPECT_EQ(ReadFileBytes("Protocol.mv"), Record("Z", "Zmodem", "DSZ SZ", "dsz.rz", 90, "E", 1));
}

TEST_F(ProtocolFormTest, AbortShowsTheStoredRecord) {
  WriteFileBytes("Protocol.mv", kZmodem);
  Open();
  Type("Qmodem\r");
  Keys({kF9});
  RunUntilScriptEnds();
  EXPECT_EQ(ShownRecord(), " 1  |Zmodem    ");
  EXPECT_EQ(ReadFileBytes("Protocol.mv"), kZmodem);
}

TEST_F(ProtocolFormTest, AddedRecordReachesTheFileOnlyWithSave) {
  WriteFileBytes("Protocol.mv", kZmodem);
  Open();
  Keys({kF7});
  onExhausted_ = [this] {
    EXPECT_EQ(ShownRecord(), " 2  |Descriptio");
    EXPECT_EQ(ScreenText(7, 18, 3), "Z  ");
    EXPECT_EQ(ReadFileBytes("Protocol.mv"), kZmodem);
  };
  RunUntilScriptEnds();

  onExhausted_ = nullptr;
  Open();
  Keys({kF7, kF10});
  Quit();
  RunToEnd();
  EXPECT_EQ(ReadFileBytes("Protocol.mv"),
            kZmodem + Record(" ", "Description", "Command.exe", "UL.exe", 90, "D", 1));
}

TEST_F(ProtocolFormTest, DeletingTheOnlyRecordEmptiesTheTable) {
  WriteFileBytes("Protocol.mv", kZmodem);
  Open();
  Keys({kF6});
  onExhausted_ = [this] { EXPECT_EQ(ScreenText(6, 19, 33), "[ Enter Configuration File Name ]"); };
  RunUntilScriptEnds();
  EXPECT_EQ(ReadFileBytes("Protocol.mv"), "");
  EXPECT_EQ(ReadFileBytes("Protocol.bak"), kZmodem);
}

TEST_F(ProtocolFormTest, DeletionKeepsThePreviousTableAsBackup) {
  WriteFileBytes("Protocol.mv", kZmodem + kXmodem + kKermit);
  WriteFileBytes("Protocol.bak", "an older backup");
  Open();
  Keys({kF4, kF6});
  onExhausted_ = [this] { EXPECT_EQ(ShownRecord(), " 1  |Zmodem    "); };
  RunUntilScriptEnds();
  EXPECT_EQ(ReadFileBytes("Protocol.mv"), kZmodem + kKermit);
  EXPECT_EQ(ReadFileBytes("Protocol.bak"), kZmodem + kXmodem + kKermit);
}

TEST_F(ProtocolFormTest, AnAltKeyAfterADeletionDeletesNothingMore) {
  WriteFileBytes("Protocol.mv", kZmodem + kXmodem + kKermit);
  Open();
  Keys({kF6, kAltX});  // Alt-X moves on to the next field
  onExhausted_ = [this] {
    EXPECT_EQ(ShownRecord(), " 1  |Xmodem    ");
    EXPECT_EQ(Screen().CursorRow(), 5);  // field 2, the result type
  };
  RunUntilScriptEnds();
  EXPECT_EQ(ReadFileBytes("Protocol.mv"), kXmodem + kKermit);
  EXPECT_EQ(ReadFileBytes("Protocol.bak"), kZmodem + kXmodem + kKermit);
}

TEST_F(ProtocolFormTest, DeletionWorksOnTheTableBeingEdited) {
  WriteFileBytes("Protocol.mv", kZmodem);
  WriteFileBytes("other.mv", kXmodem + kKermit);
  Open("other");
  Keys({kF6});
  Quit();
  RunToEnd();
  EXPECT_EQ(ReadFileBytes("other.mv"), kKermit);
  EXPECT_EQ(ReadFileBytes("other.bak"), kXmodem + kKermit);
  EXPECT_EQ(ReadFileBytes("Protocol.mv"), kZmodem);
  EXPECT_FALSE(std::filesystem::exists("Protocol.bak"));
}

TEST_F(ProtocolFormTest, UnreadableTableIsRecreatedWithTheDefaultRecord) {
  std::filesystem::create_symlink("/nonexistent-mvconfig-dir/p.mv", "Protocol.mv");
  Open();
  onExhausted_ = [this] {
    EXPECT_EQ(ScreenText(1, 1, 77),
              "Protocol.mv missing or corrupted..Creating new file...Hit any key to continue");
  };
  RunUntilScriptEnds();
  onExhausted_ = nullptr;

  std::filesystem::remove("Protocol.mv");
  std::filesystem::create_symlink("/nonexistent-mvconfig-dir/p.mv", "Protocol.mv");
  Open();
  Keys({" ", kEnter});  // any key, then the name prompt again
  Quit();
  RunToEnd();
  EXPECT_FALSE(std::filesystem::is_symlink("Protocol.mv"));
  EXPECT_EQ(ReadFileBytes("Protocol.mv"), kZmodem);
}

TEST_F(ProtocolFormTest, TableThatMayNotBeWrittenIsNotReplaced) {
  // A table the sysop may read but not write (read-only, or another user's) in a directory
  // the editor may write to: it is neither missing nor corrupted. The form gives up without
  // offering to recreate it, and the table stays as it is.
  WriteFileBytes("Protocol.mv", kZmodem + kXmodem);
  namespace fs = std::filesystem;
  fs::permissions("Protocol.mv",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(root_, fs::perms::all);
  Open();
  // Runs the editor until the key script ends: is it then waiting in the main menu?
  auto backAtTheMenu = [this] {
    try {
      RunEditor(console_, clock_);
    } catch (const ScriptEnded&) {
    }
    return ScreenText(15, 30, 19) == "The Morva Vers 1.90";
  };
  // Root may write any file: the editor runs with the rights of an ordinary user.
  EXPECT_EQ(RunAsOrdinaryUser([&] { return backAtTheMenu() ? 1 : 0; }), 1);
  EXPECT_EQ(ReadFileBytes("Protocol.mv"), kZmodem + kXmodem);
}

TEST_F(ProtocolFormTest, TableThatCannotBeRecreatedLeadsBackToTheMenu) {
  Open("nodir\\p.mv");
  Keys({" "});  // the recreate message; writing fails, back to the main screen
  Keys({kEnter});
  RunToEnd();
  EXPECT_FALSE(std::filesystem::exists("nodir"));
}

}  // namespace
}  // namespace morva::testing
