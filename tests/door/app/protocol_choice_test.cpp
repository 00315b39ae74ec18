// The protocol choice through whole sessions: the choice screen from the main menu and at
// start-up, the current protocol, and default.mv.

#include "door/transfers/protocol_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "harness.h"
#include "platform/dos/dos_path.h"
#include "platform/link/system_command_interpreter.h"
#include "platform/os/clock.h"
#include "support/memory_console.h"
#include "support/memory_link.h"

namespace morva {
namespace {

using testing::DoorSession;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds a table entry whose two commands come from the name, so "Zmodem" gets "send-Zmodem" and
// "receive-Zmodem". Efficiency is a whole percentage here; the session holds it as a fraction, so
// 80 shows up as 0.8.
ProtocolRecord Protocol(const std::string& key, const std::string& name, int16_t files = 1) {
  ProtocolRecord record;
  record.ProtocolKey = key;
  record.ProtocolDesc = name;
  record.DownloadCommand = "send-" + name;
  record.UploadCommand = "receive-" + name;
  record.Efficiency = 80;
  record.ResultType = "D";
  record.FilesAllowed = files;
  return record;
}

// Spells out one default.mv record: the name cut or blank-padded to 40 bytes, then the number in
// two bytes, low byte first, 42 bytes in all. Number 2 is stored as 02 00 and -1 as FF FF; the
// cast to uint16_t keeps the shift on a non-negative value.
std::string StoredRecord(const std::string& name, int16_t number) {
  std::string record = name.substr(0, 40);
  record.resize(40, ' ');
  record += static_cast<char>(static_cast<uint16_t>(number) & 0xFF);
  record += static_cast<char>(static_cast<uint16_t>(number) >> 8);
  return record;
}

// A BBS with three protocols, the third with a lower-case key.
void ThreeProtocols(DoorSession& bbs) {
  // Position counts from 1 and is the number that the session and default.mv use: Zmodem 1, Ymodem
  // Batch 2, Xmodem 3.
  bbs.protocols = {Protocol("Z", "Zmodem", 10), Protocol("Y", "Ymodem Batch", 5),
                   Protocol("x", "Xmodem")};
}

// Entry names fill a column of 31 characters, so the tests write the padding as 31 minus the
// name's length: 25 blanks after "Zmodem", 19 after "Ymodem Batch".
std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

// Follows one choice from the main menu to its effect on the session. The ignored "q" leaves no
// echo and no second prompt, so ">Y" comes straight after "Choice". The lower-case key is still
// listed as "<x>", although it cannot be picked.
TEST(ProtocolChoiceTest, ScreenListsTwoEntriesARowAndTakesTheKey) {
  DoorSession bbs;
  ThreeProtocols(bbs);
  bbs.CallerTypes("C");
  bbs.CallerTypes("q");  // not a listed key: ignored
  bbs.CallerTypes("y");  // upper-cased: Ymodem Batch
  bbs.CallerTypes("N");  // for this call only
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string plain = bbs.SentPlain();
  EXPECT_THAT(plain, HasSubstr("Choose Your Default Protocol\r\n\r\n"
                               "<Z> Zmodem" +
                               Blanks(31 - 6) + "<Y> Ymodem Batch" + Blanks(31 - 12) +
                               "\r\n<x> Xmodem" + Blanks(31 - 6) +
                               "\r\n<A>bort\r\n\r\n"
                               "[60] Choice >Y\r\n"
                               "\r\nMake This Selection Permanent for next log on? >N\r\n"));
  EXPECT_EQ(bbs.door().protocol.Number, 2);
  EXPECT_EQ(bbs.door().protocol.Name, "Ymodem Batch");
  EXPECT_EQ(bbs.door().protocol.FilesAllowed, 5);
  EXPECT_FLOAT_EQ(bbs.door().protocol.Efficiency, 0.8f);
  // Answering "N" splits the two values: the session uses protocol 2 while the caller's record
  // keeps 1.
  EXPECT_EQ(bbs.ReadFile("default.mv"), StoredRecord("JOHN SMITH", 1));  // not stored
}

TEST(ProtocolChoiceTest, AnsiColoursOfTheEntries) {
  DoorSession bbs;
  bbs.drop[9] = "1";
  bbs.CallerTypes("CA");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.Sent(), HasSubstr("\x1b[0;36m<\x1b[0;1;37mZ\x1b[0;36m> \x1b[0;1;36mZmodem"));
  EXPECT_THAT(bbs.Sent(), HasSubstr("\x1b[0;1;31m<\x1b[0;1;37mA\x1b[0;1;31m>bort\r\n\r\n"));
}

// Typed keys are upper-cased before they are compared with the table, and the search stops at the
// first match. In "YN" the "Y" gives entry 2, not 3, and "N" declines to store it. An abort keeps
// protocol 1 and asks nothing about permanence, so one key is enough.
TEST(ProtocolChoiceTest, KeysThatCannotChooseAndTheFirstOfTwoEqualKeys) {
  struct Case {
    const char* name;
    std::vector<ProtocolRecord> table;
    std::string keys;
    int64_t current;
  } cases[] = {
      // "x" is upper-cased to "X", which no protocol has; "A" then aborts.
      {"lower-case key", {Protocol("Z", "Zmodem"), Protocol("x", "Xmodem")}, "xA", 1},
      {"same key twice",
       {Protocol("Z", "Zmodem"), Protocol("Y", "Y1"), Protocol("Y", "Y2")},
       "YN",
       2},
      {"abort", {Protocol("Z", "Zmodem"), Protocol("Y", "Ymodem")}, "A", 1},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    bbs.protocols = c.table;
    bbs.storedProtocol.reset();
    bbs.CallerTypes(c.keys);  // answered at start-up, where no choice is stored
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_EQ(bbs.door().protocol.Number, c.current) << c.name;
    // The farewell shows that the choice screen had ended when "R" came; a screen still waiting
    // would have ignored it as an unlisted key.
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Returning to")) << c.name;
  }
}

// A listed key that arrives during the output stops the list and closes the screen without
// choosing: "Y" belongs to protocol 2, yet protocol 1 stays current. The next key, "R", goes to
// the main menu.
TEST(ProtocolChoiceTest, ListedKeyTypedDuringTheListEndsTheChoiceUnchanged) {
  DoorSession bbs;
  ThreeProtocols(bbs);
  bbs.CallerTypes("C");
  // "Y" arrives while the list is being sent.
  const std::string before =
      "\f\fMORVA MAIN MENU\r\n[L]ist [Y]our stats [H]elp [R]eturn [G]oodbye\r\n"
      "[Time Left: 60] Choice >\fChoose Your Default Protocol\r\n\r\n";
  // The moment is counted in bytes sent, so the text above has to match the output exactly, form
  // feeds included. It ends after the heading's blank line, which puts the key just before the
  // first entry.
  bbs.CallerTypesAfterSent(before.size(), "Y");
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string plain = bbs.SentPlain();
  EXPECT_THAT(plain, HasSubstr("Choose Your Default Protocol"));
  EXPECT_THAT(plain, Not(HasSubstr("<Z>")));
  EXPECT_THAT(plain, Not(HasSubstr("Make This Selection")));
  EXPECT_EQ(bbs.door().protocol.Number, 1);
}

// The caller's record is found by name and only its number changes, from 1 to 2. The records
// before and after it keep their bytes and their order, and the file stays three records long.
TEST(ProtocolChoiceTest, PermanentChoiceUpdatesTheCallersRecordInPlace) {
  DoorSession bbs;
  ThreeProtocols(bbs);
  bbs.storedProtocol.reset();
  const std::string before =
      StoredRecord("ANNA SMITH", 2) + StoredRecord("JOHN SMITH", 1) + StoredRecord("BOB", 3);
  bbs.WriteFile("default.mv", before);
  // "C" opens the screen, "Y" picks protocol 2 and the lower-case "y" is accepted as the yes that
  // stores it.
  bbs.CallerTypes("CYy");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("default.mv"),
            StoredRecord("ANNA SMITH", 2) + StoredRecord("JOHN SMITH", 2) + StoredRecord("BOB", 3));
}

// A new record goes to the next whole-record position. The file starts with one record of 42 bytes
// and 4 bytes more, so the new one is written from byte 42 and the result is 84 bytes long.
TEST(ProtocolChoiceTest, PermanentChoiceOfANewCallerIsAppended) {
  DoorSession bbs;
  ThreeProtocols(bbs);
  bbs.storedProtocol.reset();
  // A partial record at the end is overwritten by the new whole one.
  bbs.WriteFile("default.mv", StoredRecord("ANNA SMITH", 2) + "JUNK");
  bbs.CallerTypes("ZY");  // asked at start-up
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("default.mv"),
            StoredRecord("ANNA SMITH", 2) + StoredRecord("JOHN SMITH", 1));
}

// A record with the caller's name is enough to skip the question, whatever number it holds.
// Numbers from 1 to the table size are used as they are; with three protocols, 4 and -1 fall back
// to protocol 1.
TEST(ProtocolChoiceTest, StartUpRestoresTheStoredChoiceWithoutAsking) {
  struct Case {
    const char* name;
    int16_t stored;
    int64_t current;
  } cases[] = {
      {"stored 3", 3, 3},
      {"beyond the table", 4, 1},
      {"below 1", -1, 1},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    ThreeProtocols(bbs);
    bbs.storedProtocol = c.stored;
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_EQ(bbs.door().protocol.Number, c.current) << c.name;
    EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("Choose Your Default Protocol"))) << c.name;
  }
}

// Names must match exactly, case included. The stored numbers are 2, the same as the protocol
// picked by "Y", so it is the sight of the choice screen that tells asking from restoring.
TEST(ProtocolChoiceTest, StartUpAsksWhenNoRecordMatches) {
  struct Case {
    const char* name;
    std::string lastName;  // drop-file line 8
    std::string stored;    // default.mv before; "-" for no file
  } cases[] = {
      {"no default.mv", "SMITH", "-"},
      {"another caller only", "SMITH", StoredRecord("ANNA SMITH", 2)},
      // The name is "JOHN" and two blanks; the stored name loses its blanks.
      {"no last name", "", StoredRecord("JOHN  ", 2)},
      {"case counts", "SMITH", StoredRecord("John Smith", 2)},
  };
  for (const Case& c : cases) {
    DoorSession bbs;
    ThreeProtocols(bbs);
    bbs.storedProtocol.reset();
    bbs.drop[7] = c.lastName;
    if (c.stored != "-") bbs.WriteFile("default.mv", c.stored);
    bbs.CallerTypes("YN");
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Choose Your Default Protocol")) << c.name;
    EXPECT_EQ(bbs.door().protocol.Number, 2) << c.name;
  }
}

// Only 40 characters fit in a record, so the stored name never equals the full one of 50. Each
// log-on therefore asks again, and each permanent choice appends another identical record.
TEST(ProtocolChoiceTest, LongNameIsStoredCutAndAskedAgainAtEveryLogOn) {
  const std::string first = "BARTHOLOMEW-ALEXANDER";
  const std::string last = "VON-HOHENZOLLERN-SIGMARINGEN";  // 50 characters with the blank
  std::string file;
  // Every pass is a fresh session; the variable carries default.mv from the first log-on to the
  // second.
  for (int logOn = 1; logOn <= 2; ++logOn) {
    DoorSession bbs;
    ThreeProtocols(bbs);
    bbs.storedProtocol.reset();
    bbs.drop[6] = first;
    bbs.drop[7] = last;
    if (!file.empty()) bbs.WriteFile("default.mv", file);
    bbs.CallerTypes("YY");
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Choose Your Default Protocol")) << logOn;
    file = bbs.ReadFile("default.mv");
  }
  const std::string cut = (first + " " + last).substr(0, 40);
  EXPECT_EQ(file, StoredRecord(cut, 2) + StoredRecord(cut, 2));
}

// With no entries the heading is followed directly by the abort line. Number 0 means that there is
// no current protocol, where a filled table would give 1.
TEST(ProtocolChoiceTest, EmptyTableOffersOnlyAbort) {
  DoorSession bbs;
  bbs.protocols.clear();
  bbs.storedProtocol.reset();
  bbs.CallerTypes("Z");  // no such protocol: ignored
  bbs.CallerTypes("A");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("Choose Your Default Protocol\r\n\r\n\r\n<A>bort\r\n\r\n"
                                         "[60] Choice >A\r\n"));
  EXPECT_EQ(bbs.door().protocol.Number, 0);
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("Returning to"));
}

TEST(ProtocolChoiceTest, TwoNodesStoringChoicesAtOnceLoseNoRecord) {
  // Each node (a process, as on the BBS) stores the choices of callers new to default.mv,
  // so each one appends: without the file held from reading the records to writing the new
  // one, both would take the same record number and one choice would overwrite the other.
  DoorSession bbs;
  const std::string path = CanonicalDosPath(bbs.Path("default.mv"));
  constexpr int kCallers = 60;
  auto node = [&](const std::string& prefix, int16_t number) {
    const pid_t pid = fork();
    // The parent returns here with the child's id. A failed fork gives -1, which takes the same
    // way out and is caught by ASSERT_GT below.
    if (pid != 0) return pid;
    int status = 0;
    try {
      std::unique_ptr<Clock> clock = MakeSystemClock();
      MemoryLink link;
      MemoryConsole console(*clock);
      Door door(link, console, *clock, SystemCommandInterpreter());
      for (int i = 0; i < kCallers; ++i) {
        StoreProtocolChoice(door, path, prefix + std::to_string(i), number);
      }
    } catch (...) {
      status = 1;
    }
    // The child must end here: returning would let it run the rest of the test as a second parent.
    // _exit also skips the exit handlers and the destructors of objects copied from the parent.
    _exit(status);
  };
  const pid_t first = node("FIRST CALLER ", int16_t{1});
  const pid_t second = node("SECOND CALLER ", int16_t{2});
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  // Both children must have ended before the file is read, or the checks could see it half
  // written.
  for (const pid_t pid : {first, second}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  const std::string file = bbs.ReadFile("default.mv");
  // An overwritten choice leaves the file short, so the total is checked first: 120 records.
  ASSERT_EQ(file.size(), 2u * kCallers * kStoredChoiceLength);
  for (int i = 0; i < kCallers; ++i) {
    // The blank padding is part of the text searched for, so caller 1 is not mistaken for caller
    // 10. The order of the records is left open because the two processes may interleave.
    EXPECT_NE(file.find(StoredRecord("FIRST CALLER " + std::to_string(i), 1)), std::string::npos)
        << i;
    EXPECT_NE(file.find(StoredRecord("SECOND CALLER " + std::to_string(i), 2)), std::string::npos)
        << i;
  }
}

}  // namespace
}  // namespace morva
