// The file list's journal (changes that could not get the list in time) and the fair
// waits for a list: records cut short or damaged, a rewrite killed at each point of
// applying a journal, the marks of a list waited for and how long a held list is waited for.

#include "door/session/list_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/session/shared_file.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/link/system_command_interpreter.h"
#include "support/fake_clock.h"
#include "support/memory_console.h"
#include "support/memory_link.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

using testing::TempDir;

// A fake clock that lets a test act while the door waits.
class HookClock : public FakeClock {
 public:
  using FakeClock::FakeClock;
  void Sleep(int64_t milliseconds) override {
    FakeClock::Sleep(milliseconds);
    if (onSleep) onSleep();
  }
  std::function<void()> onSleep;
};

const std::string kList =
    " Utilities\r\n"
    "A.ZIP        [2] First\r\n"
    "B.ZIP        Second\r\n";

class ListJournalTest : public ::testing::Test {
 protected:
  ListJournalTest() { dir.Write("FILES.BBS", kList); }

  std::string Journal() const { return dir.Read(".FILES.BBS.journal"); }
  bool JournalExists() const {
    return FileExists(CanonicalDosPath(dir.File(".FILES.BBS.journal")));
  }
  double Seconds() { return clock.SecondsSinceMidnight(); }

  // Takes the list for a rewrite that changes nothing of its own, and lets it go.
  std::string RewriteNothing() {
    HeldList held(door, list);
    const std::string bytes = held.Bytes();
    held.Release();
    return bytes;
  }

  HookClock clock{DosDateTime{2026, 12, 20, 14, 0, 0}};
  MemoryLink link{clock};
  MemoryConsole console{clock};
  Session door{link, console, clock, SystemCommandInterpreter()};
  TempDir dir;
  std::string list = CanonicalDosPath(dir.File("FILES.BBS"));
};

const std::vector<ListChange> kChanges = {
    {ListChangeKind::kRaiseCounter, "A.ZIP"},
    {ListChangeKind::kAddLine, "NEW.ZIP      An upload"},
    {ListChangeKind::kRaiseCounter, "B.ZIP"},
};
const std::string kChanged =
    " Utilities\r\n"
    "A.ZIP        [3] First\r\n"
    "B.ZIP        [1]Second\r\n"
    "NEW.ZIP      An upload\r\n";

TEST_F(ListJournalTest, RecordsCutShortOrDamagedAreSkippedAndTheNextAppendStartsALine) {
  std::string damaged = ListJournalRecord('C', "B.ZIP");
  damaged[damaged.size() - 3] = 'X';  // the payload no longer matches its checksum
  const std::string whole = ListJournalRecord('L', "  a continuation, blanks first");
  const std::string cut = ListJournalRecord('C', "A.ZIP");
  dir.Write(".FILES.BBS.journal", ListJournalRecord('C', "A.ZIP") + damaged + whole +
                                      "garbage line\n" + cut.substr(0, cut.size() - 4));
  AppendToListJournal(door, list, {{ListChangeKind::kRaiseCounter, "A.ZIP"}});
  EXPECT_TRUE(Journal().ends_with("\n" + ListJournalRecord('C', "A.ZIP")));

  EXPECT_EQ(RewriteNothing(),
            " Utilities\r\n"
            "A.ZIP        [4] First\r\n"
            "B.ZIP        Second\r\n"
            "  a continuation, blanks first\r\n");
  EXPECT_EQ(dir.Read("FILES.BBS"),
            " Utilities\r\n"
            "A.ZIP        [4] First\r\n"
            "B.ZIP        Second\r\n"
            "  a continuation, blanks first\r\n");
  EXPECT_FALSE(JournalExists());
}

TEST_F(ListJournalTest, ARewriteKilledAnywhereWhileApplyingLeavesEveryChangeAppliedOnce) {
  const std::string records = [] {
    std::string r;
    for (const ListChange& c : kChanges) r += ListJournalRecord(static_cast<char>(c.Kind), c.Text);
    return r;
  }();
  const std::string laterChanged =
      " Utilities\r\n"
      "A.ZIP        [4] First\r\n"
      "B.ZIP        [1]Second\r\n"
      "NEW.ZIP      An upload\r\n";
  struct Case {
    const char* killed;
    bool marked;         // the rewrite had marked the records applied
    bool listReplaced;   // and replaced the list
    bool appendedLater;  // another node appended a record after the mark
  } cases[] = {
      {"before it read the journal", false, false, false},
      {"after its mark, before the list was replaced", true, false, false},
      {"after the list was replaced, before the journal was trimmed", true, true, false},
      {"before the trim, with a record appended after the mark", true, true, true},
      {"before the replacement, with a record appended after the mark", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.killed);
    dir.Write("FILES.BBS", c.listReplaced ? kChanged : kList);
    dir.Write(".FILES.BBS.journal", records);
    if (c.marked) MarkListJournalApplied(door, list, records.size(), kChanged);
    if (c.appendedLater)
      AppendToListJournal(door, list, {{ListChangeKind::kRaiseCounter, "A.ZIP"}});
    const std::string expected = c.appendedLater ? laterChanged : kChanged;
    EXPECT_EQ(RewriteNothing(), expected);
    EXPECT_EQ(dir.Read("FILES.BBS"), expected);
    EXPECT_FALSE(JournalExists());
    // And the next rewrite changes nothing more.
    EXPECT_EQ(RewriteNothing(), expected);
  }
}

TEST_F(ListJournalTest, AChangeThatCannotGetTheListInTimeGoesToTheJournal) {
  const int fd = ::open(dir.File("FILES.BBS").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const double start = Seconds();
  EXPECT_FALSE(ChangeListOrJournal(door, list, kChanges));
  EXPECT_NEAR(Seconds() - start, kListTryWaitMs / 1000.0, 0.05);
  EXPECT_EQ(dir.Read("FILES.BBS"), kList);
  ::close(fd);
  // The next change gets the list and applies the journal before its own.
  EXPECT_TRUE(ChangeListOrJournal(door, list, {{ListChangeKind::kRaiseCounter, "A.ZIP"}}));
  EXPECT_EQ(dir.Read("FILES.BBS"),
            " Utilities\r\n"
            "A.ZIP        [4] First\r\n"
            "B.ZIP        [1]Second\r\n"
            "NEW.ZIP      An upload\r\n");
  EXPECT_FALSE(JournalExists());
}

TEST_F(ListJournalTest, CountersBookedWhileLinesAreTakenOutGoWhereTheLinesWent) {
  // A move holds the list and takes A.ZIP's line to another list; meanwhile a node books
  // counters of A.ZIP and B.ZIP, which go to the journal since the list is held.
  const std::string games = CanonicalDosPath(dir.File("GAMES.BBS"));
  for (const bool journalBefore : {false, true}) {
    SCOPED_TRACE(journalBefore ? "a journal there when the list was taken" : "no journal yet");
    dir.Write("FILES.BBS", kList);
    dir.Write("GAMES.BBS", "Z.ZIP        zed\r\nA.ZIP        [2] First\r\n");  // moved there
    if (journalBefore) AppendToListJournal(door, list, {{ListChangeKind::kRaiseCounter, "B.ZIP"}});
    HeldList held(door, list);
    EXPECT_FALSE(ChangeListOrJournal(door, list,
                                     {{ListChangeKind::kRaiseCounter, "A.ZIP"},
                                      {ListChangeKind::kRaiseCounter, "b.zip"},
                                      {ListChangeKind::kRaiseCounter, "A.ZIP"}}));
    std::vector<ListChange> carried;
    held.CarryLateChanges([&carried, &games, this](const ListChange& change) {
      if (change.Text != "A.ZIP") return false;
      AppendToListJournal(door, games, {change});
      carried.push_back(change);
      return true;
    });
    ListText text = ParseListText(held.Bytes());
    text.Lines.erase(text.Lines.begin() + 1);  // A.ZIP's line leaves
    held.Replace(JoinListText(text));
    held.Release();
    EXPECT_EQ(carried.size(), 2u);
    // A.ZIP's counters are raised in the list its line went to, B.ZIP's stay here.
    HeldList(door, games).Release();
    EXPECT_EQ(dir.Read("GAMES.BBS"), "Z.ZIP        zed\r\nA.ZIP        [4] First\r\n");
    EXPECT_FALSE(FileExists(ListJournalPath(games)));
    RewriteNothing();
    EXPECT_EQ(dir.Read("FILES.BBS"), journalBefore ? " Utilities\r\nB.ZIP        [2]Second\r\n"
                                                   : " Utilities\r\nB.ZIP        [1]Second\r\n");
    EXPECT_FALSE(JournalExists());
  }
}

TEST_F(ListJournalTest, AReaderMarksTheListItWaitsForAndChangesThatTryStepBack) {
  // A rewrite holds the list; the reader waiting for it marks it until it has it.
  int fd = ::open(dir.File("FILES.BBS").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  bool markedWhileWaiting = false;
  const double start = Seconds();
  clock.onSleep = [&] {
    if (Seconds() - start < 0.2) return;
    markedWhileWaiting = OthersWaitFor(list);
    if (fd >= 0) ::close(fd);
    fd = -1;
  };
  DosFile read = OpenWhenFree(door, list, OpenMode::kInput, ShareMode::kShared, 128, 1000);
  clock.onSleep = nullptr;
  EXPECT_TRUE(markedWhileWaiting);
  EXPECT_FALSE(OthersWaitFor(list));
  read.Close();

  // While some node waits for the list, a change that tries does not take it although it
  // is free: it goes to the journal.
  {
    FileWaitMark waiting;
    waiting.Renew(list);
    EXPECT_TRUE(OthersWaitFor(list));
    EXPECT_FALSE(ChangeListOrJournal(door, list, kChanges));
    EXPECT_EQ(dir.Read("FILES.BBS"), kList);
  }
  EXPECT_TRUE(ChangeListOrJournal(door, list, {}));
  EXPECT_EQ(RewriteNothing(), kChanged);
}

TEST_F(ListJournalTest, AListHeldAllAlongIsTheShareErrorAfterThirtySecondsAndRewritesAreWaitedFor) {
  {
    DosFile other = DosFile::Open(list, OpenMode::kInput, ShareMode::kExclusive);
    const double start = Seconds();
    EXPECT_EQ(testing::DosErrorOf([&] {
                OpenWhenFree(door, list, OpenMode::kInput, ShareMode::kShared, 128, 1000);
              }),
              kPermissionDenied);
    EXPECT_NEAR(Seconds() - start, 30.0, 0.05);
  }
  // Rewrites one after another for 20 s: the reader waits for them all.
  int fd = ::open(dir.File("FILES.BBS").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const double start = Seconds();
  clock.onSleep = [&] {
    if (fd >= 0 && Seconds() - start >= 20) {
      ::close(fd);
      fd = -1;
    }
  };
  EXPECT_EQ(testing::DosErrorOf(
                [&] { OpenWhenFree(door, list, OpenMode::kInput, ShareMode::kShared, 128, 1000); }),
            0);
  EXPECT_NEAR(Seconds() - start, 20.0, 0.05);
  clock.onSleep = nullptr;
  if (fd >= 0) ::close(fd);
}

TEST_F(ListJournalTest, WaitersTakeTheListInTheOrderTheyCame) {
  // The list is free, but another node came to wait for it first (its mark is older): this
  // one waits until that one has had its turn.
  auto older = std::make_unique<FileWaitMark>();
  older->Renew(list);
  const double start = Seconds();
  clock.onSleep = [&] {
    if (older && Seconds() - start >= 2) older.reset();
  };
  DosFile read = OpenWhenFree(door, list, OpenMode::kInput, ShareMode::kShared, 128, 1000);
  clock.onSleep = nullptr;
  EXPECT_NEAR(Seconds() - start, 2.0, 0.05);
  read.Close();
  // With nobody waiting it is taken at once.
  const double again = Seconds();
  OpenWhenFree(door, list, OpenMode::kInput, ShareMode::kShared, 128, 1000).Close();
  EXPECT_EQ(Seconds(), again);
}

TEST_F(ListJournalTest, ChangesApplyInOrderEachRunOfCountersInOnePass) {
  // A counter after a line added raises that line; a name matches the first word whole,
  // in any letter case, trailing blanks dropped.
  ListText text = ParseListText(kList);
  ApplyListChanges(text, {{ListChangeKind::kRaiseCounter, "a.zip"},
                          {ListChangeKind::kRaiseCounter, "A.ZIP "},
                          {ListChangeKind::kAddLine, "NEW.ZIP      An upload"},
                          {ListChangeKind::kRaiseCounter, "NEW.ZIP"},
                          {ListChangeKind::kRaiseCounter, "B.ZI"},
                          {ListChangeKind::kRaiseCounter, "A.ZIP"}});
  EXPECT_EQ(JoinListText(text),
            " Utilities\r\n"
            "A.ZIP        [5] First\r\n"
            "B.ZIP        Second\r\n"
            "NEW.ZIP      [1]An upload\r\n");
}

TEST_F(ListJournalTest, CountersOfABigListGatherInItsJournalUntilItsRewriteIsDue) {
  // A list of about 250 KB beside the small one: a booking's record is 23 bytes.
  std::string big = kList;
  for (int i = 0; i < 12000; ++i) big += "F" + std::to_string(100000 + i) + ".ZIP  filler\r\n";
  const std::string records = [] {
    std::string r;
    for (int i = 0; i < 5; ++i) r += ListJournalRecord('C', "B.ZIP");
    return r;
  }();
  struct Case {
    const char* what;
    bool bigList;
    std::string journal;  // there before the booking
    int writtenSecondsAgo;
    bool rewritten;
  } cases[] = {
      {"a small list is rewritten by every booking", false, "", 0, true},
      {"a big list written a moment ago gathers", true, "", 1, false},
      {"and goes on gathering", true, records, 1, false},
      {"a big list quiet for a while is rewritten", true, "", 31, true},
      {"so is a big list once its journal is 1/1024 of it", true, records + records + records, 1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("FILES.BBS", c.bigList ? big : kList);
    if (c.journal.empty()) {
      std::filesystem::remove(dir.File(".FILES.BBS.journal"));
    } else {
      dir.Write(".FILES.BBS.journal", c.journal);
    }
    std::filesystem::last_write_time(
        dir.File("FILES.BBS"),
        std::filesystem::file_time_type::clock::now() - std::chrono::seconds(c.writtenSecondsAgo));
    EXPECT_EQ(ChangeListOrJournal(door, list, {{ListChangeKind::kRaiseCounter, "A.ZIP"}}, false,
                                  nullptr, /*mayGather=*/true),
              c.rewritten);
    const std::string now = dir.Read("FILES.BBS");
    EXPECT_EQ(now.find("A.ZIP        [3] First\r\n") != std::string::npos, c.rewritten);
    EXPECT_EQ(JournalExists(), !c.rewritten);
    if (c.rewritten && !c.journal.empty()) {
      EXPECT_NE(now.find("B.ZIP        [15]Second\r\n"), std::string::npos);
    }
    if (!c.rewritten) {
      EXPECT_TRUE(Journal().ends_with(ListJournalRecord('C', "A.ZIP")));
      EXPECT_EQ(now, big);
    }
  }
}

TEST_F(ListJournalTest, AReaderGetsTheCountersStillInTheJournal) {
  const std::string counters = ListJournalRecord('C', "A.ZIP") + ListJournalRecord('C', "b.zip") +
                               ListJournalRecord('L', "NEW.ZIP      An upload") +
                               ListJournalRecord('C', "A.ZIP");
  struct Case {
    const char* what;
    std::optional<std::string> journal;
    std::string a, b;  // the lines of A.ZIP and B.ZIP as the reader shows them
  } cases[] = {
      {"no journal", std::nullopt, "A.ZIP        [2] First", "B.ZIP        Second"},
      {"counters pending (a line is not)", counters, "A.ZIP        [4] First",
       "B.ZIP        [1]Second"},
      {"a rewrite killed after its mark: the list as it is",
       counters + ListJournalRecord('A', "10 0123456789abcdef"), "A.ZIP        [2] First",
       "B.ZIP        Second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.File(".FILES.BBS.journal"));
    if (c.journal) dir.Write(".FILES.BBS.journal", *c.journal);
    const JournalCounters pending = ReadJournalCounters(door, list);
    EXPECT_EQ(WithJournalCounters("A.ZIP        [2] First", pending), c.a);
    EXPECT_EQ(WithJournalCounters("B.ZIP        Second", pending), c.b);
    EXPECT_EQ(WithJournalCounters(" Utilities", pending), " Utilities");
  }
}

TEST_F(ListJournalTest, AReaderReadsAListARewriteHoldsAsItStands) {
  // A rewrite only ever replaces the list by a new file: a reader does not wait for it.
  // Another program's hold is waited for as before.
  auto read = [&] {
    DosFile file = OpenWhenFree(door, list, OpenMode::kInput, ShareMode::kShared, 128, 1000, true);
    return file.ReadAll();
  };
  AppendToListJournal(door, list, kChanges);
  {
    HeldList held(door, list);
    double start = Seconds();
    EXPECT_EQ(read(), kList);
    held.Replace(held.Bytes());  // the new list is held until the rewrite ends
    EXPECT_EQ(read(), kChanged);
    EXPECT_EQ(Seconds(), start);
  }
  int fd = ::open(dir.File("FILES.BBS").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const double start = Seconds();
  clock.onSleep = [&] {
    if (fd >= 0 && Seconds() - start >= 2) {
      ::close(fd);
      fd = -1;
    }
  };
  EXPECT_EQ(read(), kChanged);
  EXPECT_NEAR(Seconds() - start, 2.0, 0.05);
  clock.onSleep = nullptr;
}

TEST_F(ListJournalTest, ARewrittenListIsHeldUntilTheRewriteEnds) {
  // Between the replacement and the trim of the journal no node may take the new list: a
  // rewrite there would read the journal with this one's mark and trim it by offsets the
  // trim moves.
  AppendToListJournal(door, list, kChanges);
  HeldList held(door, list);
  held.Replace(held.Bytes());
  EXPECT_EQ(dir.Read("FILES.BBS"), kChanged);
  for (const ShareMode share : {ShareMode::kShared, ShareMode::kExclusive}) {
    EXPECT_EQ(testing::DosErrorOf([&] { DosFile::Open(list, OpenMode::kInput, share); }),
              kPermissionDenied);
  }
  held.Release();
  DosFile::Open(list, OpenMode::kInput, ShareMode::kExclusive).Close();
  EXPECT_FALSE(JournalExists());
}

}  // namespace
}  // namespace morva
