// The download request through whole sessions: the prompts, typed names and wildcards,
// the limits (hours, ratio, time, daily allowance, free files), the protocol change in the
// middle, the tape restore and names made of shell metacharacters.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/transfers/download_request.h"
#include "door/transfers/tape_restore.h"
#include "formats/text.h"
#include "harness.h"
#include "platform/dos/dos_path.h"
#include "platform/os/ascii.h"
#include "transfer_support.h"

namespace morva {
namespace {

using testing::Bytes;
using testing::CountOf;
using testing::DoorSession;
using testing::DriverProtocol;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::WriteDriver;

// A result-log driver that sends nothing (the request is what these tests look at).
void Driver(DoorSession& bbs, int16_t filesAllowed = 10) {
  bbs.protocols = {DriverProtocol("D", filesAllowed)};
  WriteDriver(bbs);
}

// What the driver was given to send: the lines of its list.
std::string ListSent(DoorSession& bbs) {
  return bbs.ReadFile("driver-list.txt");
}

TEST(DownloadTest, TypedNamesWithTheArchiveExtensionAssumed) {
  DoorSession bbs;
  Driver(bbs);
  bbs.WriteFile("files/util/A.ZIP", Bytes(1234));
  bbs.CallerTypes("Da\r");  // "A" is looked up as A.ZIP
  bbs.CallerTypes("\r");    // done
  bbs.CallerTypes("N\r");   // no logoff, start
  bbs.CallerTypes("\rR");   // a pause if one is left, then back to the BBS
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(),
              HasSubstr("With Test driver, You may D/L up to 10 Files\r\n"
                        "Wildcards Accepted, .ZIP file ext assumed\r\n"
                        "Press ENTER when Finished or /C to Change Default Protocol\r\n\r\n"
                        "Enter Filename # 1 >a\r\n"
                        "A.ZIP  1234 Bytes\r\n"
                        // 1234 bytes take 0 minutes at 38400 bps: shown and checked as 1.
                        "Combined Transfer Size 1234 Total Time: 1\r\n\r\n"
                        "Enter Filename # 2 >\r\n"));
  EXPECT_EQ(ListSent(bbs), bbs.Path("files/util/A.ZIP") + "\r\n");
}

TEST(DownloadTest, OneFileProtocolAndNoFilesAtAll) {
  {
    DoorSession bbs;
    Driver(bbs, 1);
    bbs.WriteFile("files/util/A.ZIP", Bytes(10));
    bbs.CallerTypes("DA\r");  // the only prompt: the transfer follows
    bbs.CallerTypes("N\r");
    bbs.CallerTypes("\rR");
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("You may D/L up to 1 File\r\n"));
    EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("Enter Filename # 2")));
    EXPECT_EQ(bbs.ReadFile("driver-args.txt"), bbs.Path("files/util/A.ZIP") + "\n");
  }
  {
    DoorSession bbs;
    Driver(bbs, 0);
    bbs.CallerTypes("D");
    bbs.CallerTypes("\rR");
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("You may D/L up to 0 File\r\n"));
    EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("Enter Filename")));
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Returning to"));
  }
}

TEST(DownloadTest, NamesThatArePathsAreAskedAgainSilently) {
  DoorSession bbs;
  Driver(bbs);
  bbs.WriteFile("files/util/A.ZIP", Bytes(10));
  bbs.CallerTypes("D");
  for (const char* name : {"..\\A.ZIP", "C:A.ZIP", "/ETC/PASSWD", "../A.ZIP"}) {
    bbs.CallerTypes(std::string(name) + "\r");
  }
  bbs.CallerTypes("\r");  // nothing accepted: the main menu
  bbs.CallerTypes("\rR");
  bbs.Run();
  EXPECT_EQ(CountOf(bbs.SentPlain(), "Enter Filename # 1 >"), 5);
  EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("End Of File Search")));
  EXPECT_FALSE(bbs.Exists("driver-args.txt"));
}

TEST(DownloadTest, ProtocolChangedInTheMiddleKeepsTheNumberOfPrompts) {
  DoorSession bbs;
  bbs.protocols = {DriverProtocol("D", 2), DriverProtocol("D", 10)};
  bbs.protocols[1].ProtocolKey = "Y";
  bbs.protocols[1].ProtocolDesc = "Ten files";
  WriteDriver(bbs);
  bbs.WriteFile("files/util/A.ZIP", Bytes(10));
  bbs.WriteFile("files/util/B.ZIP", Bytes(20));
  bbs.CallerTypes("DA\r");
  bbs.CallerTypes("/c\r");  // the protocol choice, then prompt 2 again
  bbs.CallerTypes("YN");    // "Ten files", for this call only
  bbs.CallerTypes("B\r");   // the second and last prompt
  bbs.CallerTypes("N\r");
  bbs.CallerTypes("\rR");
  bbs.Run();
  const std::string plain = bbs.SentPlain();
  EXPECT_EQ(CountOf(plain, "Enter Filename # 2 >"), 2);
  EXPECT_THAT(plain, Not(HasSubstr("Enter Filename # 3")));
  EXPECT_EQ(bbs.door().protocol.Number, 2);
  EXPECT_EQ(ListSent(bbs),
            bbs.Path("files/util/A.ZIP") + "\r\n" + bbs.Path("files/util/B.ZIP") + "\r\n");
}

TEST(DownloadTest, RatioEndsTheWholeRequestUnlessGraceExemptOrFree) {
  struct Case {
    const char* name;
    int64_t downloads, uploads;
    std::string exemptFlag;  // RatioExemptFlag
    std::string freeArea;
    std::string fileRatio;
    bool refused;
  } cases[] = {
      {"ratio 30 above 10", 30, 1, "D2", "N", "10", true},
      {"ratio 10 is not above 10", 10, 1, "D2", "N", "10", false},
      {"ratio 2 above 1, but below the grace of 3 downloads", 2, 0, "D2", "N", "1", false},
      {"ratio 3 above 1 at the grace of 3 downloads", 3, 0, "D2", "N", "1", true},
      {"exempt: no flag configured", 30, 1, "XX", "N", "10", false},
      {"free area", 30, 1, "D2", "Y", "10", false},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    Driver(bbs);
    bbs.user.UserDownloads = c.downloads;
    bbs.user.UserUploads = c.uploads;
    bbs.Config(kRatioExemptFlag) = c.exemptFlag;
    bbs.Config(kFileRatio) = c.fileRatio;
    bbs.areas[0].FreeArea = c.freeArea;
    bbs.WriteFile("files/util/A.ZIP", Bytes(10));
    bbs.WriteFile("files/util/B.ZIP", Bytes(10));
    bbs.CallerTypes("DA\r");
    if (c.refused) {
      bbs.CallerTypes("\r");  // the pause
    } else {
      bbs.CallerTypes("B\r\rN\r");
    }
    bbs.CallerTypes("\rR");
    bbs.Run();
    EXPECT_EQ(CountOf(bbs.SentPlain(),
                      "Sorry Your Upload/Download Ratio has been exceeded, "
                      "Upload a few good programs!\r\nHit Enter To Continue..."),
              c.refused ? 1 : 0)
        << c.name;
    EXPECT_EQ(bbs.Exists("driver-args.txt"), !c.refused) << c.name;
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Returning to")) << c.name;
  }
}

TEST(DownloadTest, TimeAndDailyAllowanceRefuseOnlyTheFileAndTakeItsSizeOffAgain) {
  DoorSession bbs;
  Driver(bbs);
  bbs.drop[11] = "10";               // 10 minutes: 1,920,000 bytes at 3200 bytes a second
  bbs.user.UserDownloadLimit = 500;  // K today
  bbs.WriteFile("files/util/A.ZIP", Bytes(300 * 1024));
  bbs.WriteFile("files/util/LONG.ZIP", Bytes(2000000));    // 10 minutes more: too long
  bbs.WriteFile("files/util/BIG.ZIP", Bytes(250 * 1024));  // 550 K in all: too much
  bbs.WriteFile("files/util/C.ZIP", Bytes(10 * 1024));
  bbs.CallerTypes("DA\r");
  bbs.CallerTypes("LONG\r\r");  // refused, the pause
  bbs.CallerTypes("BIG\r\r");   // refused, the pause
  bbs.CallerTypes("C\r");
  bbs.CallerTypes("\rN\r");
  bbs.CallerTypes("\rR");
  bbs.Run();
  const std::string plain = bbs.SentPlain();
  EXPECT_THAT(plain, HasSubstr("Combined Transfer Size 2307200 Total Time: 12\r\n\r\n"
                               "Sorry, not enough time left for this File...\r\n\r\n"
                               "Hit Enter To Continue...Enter Filename # 2 >"));
  EXPECT_THAT(plain, HasSubstr("Combined Transfer Size 563200 Total Time: 2\r\n\r\n"
                               "Sorry, This File Will Exceed Your Daily Download Limit..\r\n\r\n"
                               "Hit Enter To Continue...Enter Filename # 2 >"));
  // The refused files' sizes were taken off again.
  EXPECT_THAT(plain, HasSubstr("Combined Transfer Size 317440 Total Time: 1\r\n"));
  EXPECT_EQ(ListSent(bbs),
            bbs.Path("files/util/A.ZIP") + "\r\n" + bbs.Path("files/util/C.ZIP") + "\r\n");
}

TEST(DownloadTest, FreeFileBypassesExhaustedLimits) {
  DoorSession bbs;
  Driver(bbs);
  bbs.areas[0].FreeArea = "Y";
  bbs.user.UserDownloadLimit = 0;  // nothing left today
  bbs.drop[11] = "4";              // and hardly any time
  bbs.WriteFile("files/util/HUGE.ZIP", Bytes(3000000));
  bbs.CallerTypes("DHUGE\r\rN\r");
  bbs.CallerTypes("\rR");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("Sorry")));
  EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("Combined Transfer Size")));
  EXPECT_EQ(ListSent(bbs), bbs.Path("files/util/HUGE.ZIP") + "\r\n");
}

TEST(DownloadTest, WildcardSearchOffersEveryMatchAcrossTheAreas) {
  DoorSession bbs;
  Driver(bbs);
  bbs.AddArea("Games", "files/games");
  bbs.WriteFile("files/util/A.ZIP", Bytes(1));
  bbs.WriteFile("files/util/B.ZIP", Bytes(2));
  bbs.WriteFile("files/util/NOTE.TXT", Bytes(3));
  bbs.WriteFile("files/games/G.ZIP", Bytes(4));
  bbs.WriteFile("files/games/H.ZIP", Bytes(5));
  bbs.CallerTypes("D*\r");  // "*" gets ".ZIP": *.ZIP
  bbs.CallerTypes("N");     // A.ZIP: no, the prompt again
  bbs.CallerTypes("x");     // B.ZIP: any other key, the next match at once
  bbs.CallerTypes("Y");     // G.ZIP: yes; the next prompt goes on with the search
  bbs.CallerTypes("Y");     // H.ZIP: yes
  bbs.CallerTypes("\r");    // the end of the search; the prompt again: done
  bbs.CallerTypes("N\r");
  bbs.CallerTypes("\rR");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("Enter Filename # 1 >*\r\n"
                                         "Searching For *.ZIP\r\n"
                                         "A.ZIP  1 Bytes\r\nDownload This File? Y/N/Q >\r\n\r\n"
                                         "Enter Filename # 1 >"
                                         "B.ZIP  2 Bytes\r\nDownload This File? Y/N/Q >\r\n"
                                         "G.ZIP  4 Bytes\r\nDownload This File? Y/N/Q >\r\n"
                                         "G.ZIP  4 Bytes\r\n"
                                         "Combined Transfer Size 4 Total Time: 1\r\n\r\n"
                                         "Enter Filename # 2 >"
                                         "H.ZIP  5 Bytes\r\nDownload This File? Y/N/Q >\r\n"
                                         "H.ZIP  5 Bytes\r\n"
                                         "Combined Transfer Size 9 Total Time: 1\r\n\r\n"
                                         "Enter Filename # 3 >End Of File Search....\r\n"
                                         "Enter Filename # 3 >\r\n"));
  EXPECT_EQ(ListSent(bbs),
            bbs.Path("files/games/G.ZIP") + "\r\n" + bbs.Path("files/games/H.ZIP") + "\r\n");
}

TEST(DownloadTest, QuitEndsTheWildcardSearch) {
  DoorSession bbs;
  Driver(bbs);
  bbs.WriteFile("files/util/A.ZIP", Bytes(1));
  bbs.WriteFile("files/util/B.ZIP", Bytes(2));
  bbs.CallerTypes("D?.ZIP\r");
  bbs.CallerTypes("q");    // A.ZIP: quit the search
  bbs.CallerTypes("B\r");  // a new name at the same prompt
  bbs.CallerTypes("\rN\r");
  bbs.CallerTypes("\rR");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(),
              HasSubstr("Download This File? Y/N/Q >\r\nEnter Filename # 1 >B\r\n"));
  EXPECT_EQ(ListSent(bbs), bbs.Path("files/util/B.ZIP") + "\r\n");
}

TEST(DownloadTest, OutsideTheHoursTheCallerGoesBackToTheBbs) {
  for (const bool exempt : {false, true}) {
    DoorSession bbs;
    Driver(bbs);
    bbs.Config(kDlHoursStart) = "08:00";
    bbs.Config(kDlHoursEnd) = "12:00";
    if (exempt) bbs.user.UserAttrib = 0x20;
    bbs.CallerTypes("D\r");  // the pause, or the end of an empty request
    bbs.CallerTypes("\rR");
    bbs.Run();
    const std::string plain = bbs.SentPlain();
    EXPECT_EQ(CountOf(plain,
                      "\r\n\r\nSorry File Transfers are only allowed between 08:00 and "
                      "12:00\r\nHit Enter To Continue...Returning to MORVA TEST BBS"),
              exempt ? 0 : 1);
    EXPECT_EQ(CountOf(plain, "Enter Filename # 1 >"), exempt ? 1 : 0);
    EXPECT_THAT(plain, HasSubstr("Returning to"));
  }
}

// ---- the tape ----------------------------------------------------------------------------

// Tape support on, TapeDir tape/, and a tape command that restores `name` by copying it
// from offline/ (when it is there) and records its arguments.
void WithTape(DoorSession& bbs) {
  bbs.Config(kTapeSupport) = "E";
  bbs.Config(kTapeCommand) = "sh tape.sh F$";
  bbs.WriteFile("tape.sh",
                "printf '%s\\n' \"$@\" >> tape-args.txt\n"
                "[ -f \"offline/$1\" ] && cp \"offline/$1\" tape/\nexit 0\n");
  bbs.WriteFile("tape/.keep", "");
}

TEST(DownloadTest, TapeRestoreOfAListedFileThenTheFileIsDownloadedAndRemoved) {
  DoorSession bbs;
  Driver(bbs);
  WithTape(bbs);
  bbs.WriteFile("offline/T.ZIP", Bytes(700));
  bbs.WriteFile("files/util/FILES.BBS", "T.ZIP        Off line for now\r\n");
  bbs.CallerTypes("DT\r");
  bbs.CallerTypes("y");    // restore from tape
  bbs.CallerTypes("\r");   // the pause
  bbs.CallerTypes("T\r");  // again: now in the tape directory
  bbs.CallerTypes("\rN\r");
  bbs.CallerTypes("\rR");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(),
              HasSubstr("Enter Filename # 1 >T\r\n"
                        "End Of File Search....\r\n"
                        "File may be off line,\r\n"
                        "Do You Wish to Attempt To Retrieve File from Tape Drive Y/N ?  \r\n"
                        "\r\nFile Restoration will take a few minutes...Please be patient...\r\n"
                        "Returned from Tape Backup\r\n"
                        "Re-Enter Filename, Restore Was successful\r\n"
                        "Hit Enter To Continue...Enter Filename # 1 >T\r\n"
                        "T.ZIP  700 Bytes\r\n"));
  EXPECT_EQ(bbs.ReadFile("tape-args.txt"), "T.ZIP\n");
  EXPECT_THAT(bbs.ReadFile("system.log"),
              HasSubstr("20-Dec-26 14:00  Attempted Tape Restore of T.ZIP\r\n"));
  EXPECT_EQ(ListSent(bbs), bbs.Path("tape/T.ZIP") + "\r\n");
  // After the transfer the restored file and the restore list are gone.
  EXPECT_FALSE(bbs.Exists("tape/T.ZIP"));
  EXPECT_FALSE(bbs.Exists(TapeRestoreListName(bbs.door())));
  EXPECT_FALSE(bbs.door().transfer.TapeFilesRestored);
}

TEST(DownloadTest, TapeRestoreRefusals) {
  struct Case {
    const char* name;
    std::string list;  // the area's FILES.BBS
    bool onTape;
    std::string message;
  } cases[] = {
      {"not listed", "OTHER.ZIP    x\r\n", true,
       "\r\nFile not Listed in directory!\r\nEnter Filename # 1 >"},
      {"listed in lower case", "t.zip        x\r\n", true, "File not Listed in directory!"},
      {"not on the tape", "T.ZIP        x\r\n", false,
       "Returned from Tape Backup\r\nFile not found on Tape!\r\nHit Enter To Continue..."},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    Driver(bbs);
    WithTape(bbs);
    if (c.onTape) bbs.WriteFile("offline/T.ZIP", Bytes(7));
    bbs.WriteFile("files/util/FILES.BBS", c.list);
    bbs.CallerTypes("DT\rY");
    if (!c.onTape) bbs.CallerTypes("\r");
    bbs.CallerTypes("\r");
    bbs.CallerTypes("\rR");
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(), HasSubstr(c.message)) << c.name;
    EXPECT_FALSE(bbs.door().transfer.TapeFilesRestored) << c.name;
    EXPECT_FALSE(bbs.Exists(TapeRestoreListName(bbs.door()))) << c.name;
  }
}

TEST(DownloadTest, NamesOfShellMetacharactersRunNothing) {
  // Typed at the download prompt, listed, and handed to the tape restore: whatever quoting
  // the sysop's tape command puts around F$ (the DOS form with a backslash before it
  // included), each name reaches the tape program as data, and none of them creates X.
  struct Context {
    std::string command;
    std::string before, after;  // what the program gets around the name
  } contexts[] = {
      {"sh tape.sh F$", "", ""},
      {"sh tape.sh \\BACKUP\\F$", "BACKUP\\", ""},
      {"sh tape.sh 'C:\\F$'", "C:\\", " "},
      {"sh tape.sh \"F$\"", "", " "},
      {"sh tape.sh \"\\F$\"", "\\", " "},
  };
  for (const Context& context : contexts) {
    for (const std::string typed : {"A;TOUCH X", "$(TOUCH X)", "A;>X", "$(>X).Z", "`>X`.Z",
                                    "A'>X'.Z", "A\">X\".Z", "A|>X", "$(>X)'A.Z"}) {
      std::string name = UpperAscii(typed);
      if (name.find('.') == std::string::npos) name += ".ZIP";
      DoorSession bbs;
      Driver(bbs);
      WithTape(bbs);
      bbs.Config(kTapeCommand) = context.command;
      bbs.WriteFile("files/util/FILES.BBS", name + " a file with a strange name\r\n");
      bbs.CallerTypes("D" + typed + "\r");
      bbs.CallerTypes("Y\r");
      bbs.CallerTypes("\r");
      bbs.CallerTypes("\rR");
      bbs.Run();
      EXPECT_EQ(bbs.ReadFile("tape-args.txt"), context.before + name + context.after + "\n")
          << context.command << " with " << typed;
      for (const auto& entry : std::filesystem::directory_iterator(bbs.Path())) {
        const char first = entry.path().filename().string()[0];
        EXPECT_NE(UpperAscii(first), 'X')
            << context.command << " with " << typed << ": " << entry.path();
      }
      EXPECT_THAT(bbs.SentPlain(), HasSubstr("Returning to")) << typed;
    }
  }
}

}  // namespace
}  // namespace morva

namespace morva {
namespace {

TEST(DownloadTest, ListersDownloadCommandIsTheRequest) {
  DoorSession bbs;
  Driver(bbs);
  bbs.WriteFile("files/util/A.ZIP", Bytes(10));
  bbs.WriteFile("files/util/FILES.BBS", "A.ZIP        An archive\r\n");
  bbs.CallerTypes("LA");  // the area menu, the first area: its listing and the lister
  bbs.CallerTypes("D");   // the lister's download command
  bbs.CallerTypes("\r");  // no name: back to the main menu
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string plain = bbs.SentPlain();
  const size_t list = plain.find("End of List...");
  ASSERT_NE(list, std::string::npos);
  EXPECT_NE(plain.find("With Test driver, You may D/L up to 10 Files", list), std::string::npos);
  EXPECT_THAT(plain, HasSubstr("Returning to"));
}

}  // namespace
}  // namespace morva

namespace morva {
namespace {

// Hostile names at the name prompt: shell syntax, parent directories, separators, drives,
// control characters and names past 12 characters. None is accepted, none reaches a
// program, and nothing outside the areas is read or changed.
TEST(DownloadTest, HostileNamesAtThePromptReachNothing) {
  const std::string names[] = {
      "../S.ZIP", "..\\S.ZIP", "/S.ZIP",           "C:S.ZIP", "..",    ".",   "S\x01.ZIP",
      "\x1b[2J",  "S.ZIP\x7f", "ABCDEFGHIJKLMNOP", "*/*",     "$(>X)", ";>X", "`>X`",
      "S.ZIP;>X", "S|>X",      "S'\">X",
  };
  for (const std::string& typed : names) {
    DoorSession bbs;
    Driver(bbs);
    bbs.WriteFile("files/S.ZIP", Bytes(100));  // beside the area, not in it
    bbs.WriteFile("S.ZIP", Bytes(100));
    bbs.CallerTypes("D" + typed + "\r");
    bbs.CallerTypes("\r\r\r");  // whatever prompt or pause follows
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_FALSE(bbs.Exists("driver-args.txt")) << typed;
    EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("Combined Transfer Size"))) << typed;
    EXPECT_EQ(bbs.ReadFile("files/S.ZIP"), Bytes(100)) << typed;
    for (const auto& entry : std::filesystem::directory_iterator(bbs.Path())) {
      EXPECT_NE(UpperAscii(entry.path().filename().string()[0]), 'X') << typed;
    }
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Returning to")) << typed;
  }
}

// Hostile names in a result log: booked as the log says, but no name runs anything and
// no list outside the areas is rewritten.
TEST(DownloadTest, HostileNamesInTheResultLogRunNothing) {
  DoorSession bbs;
  Driver(bbs);
  bbs.WriteFile("files/util/A.ZIP", Bytes(10));
  bbs.WriteFile("files/FILES.BBS", "OUT.ZIP      [5] outside\r\n");
  const std::string names[] = {
      "$(touch X).ZIP",    "../OUT.ZIP", "A;touch X", "`touch X`", "../../../../../tmp/OUT.ZIP",
      "A\\..\\..\\OUT.ZIP"};
  std::string log;
  for (const std::string& name : names) log += testing::DszLine('z', 10, name);
  bbs.WriteFile("result.log", log);
  bbs.CallerTypes("DA\r\rN\r");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 3 + static_cast<int>(std::size(names)));
  EXPECT_EQ(bbs.ReadFile("files/FILES.BBS"), "OUT.ZIP      [5] outside\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(bbs.Path())) {
    EXPECT_NE(UpperAscii(entry.path().filename().string()[0]), 'X') << entry.path();
  }
}

}  // namespace
}  // namespace morva
