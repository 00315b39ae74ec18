/*
 * Checks the store of per-caller download and upload counts, an SQLite database shared by several
 * nodes. Bookings add to a caller's row and Find reads it back, often through a new connection to
 * show that the counts reached the file. The sqlite3 program serves as an independent reader of
 * the same file. Other tests open damaged, foreign or unreachable files, which must be refused
 * with the right kind of error, and the last two fork processes that book or create the store at
 * the same moment.
 */
#include "formats/caller_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

class CallerStoreTest : public testing::TempDirTest {
 protected:
  // The damage test writes "callers.db" directly and then opens this path, so kCallerStoreName has
  // to be that same name.
  std::string StorePath() const { return PathOf(kCallerStoreName); }
};

CallerStore::Options WithJournal(CallerStoreJournal journal) {
  CallerStore::Options options;
  options.journal = journal;
  return options;
}

// The error Open throws; fails the test when it throws none.
CallerStoreError OpenError(const std::string& path) {
  // The error is returned as a copy so that callers can look at both kind and text. When Open
  // succeeds, the failure is recorded and kFailed is returned, a kind that no caller here expects.
  try {
    CallerStore::Open(path);
  } catch (const CallerStoreError& e) {
    return e;
  }
  ADD_FAILURE() << path << " opened";
  return CallerStoreError(CallerStoreError::Kind::kFailed, "");
}

// What the sqlite3 program prints for a query on the file (the path is the test's own
// temporary directory, the queries the test's own).
std::string Sqlite3(const std::string& path, const std::string& query) {
  // Error output is joined to normal output, so a complaint from the program shows up in the
  // failed comparison. The timeout keeps a locked database from hanging the test.
  const std::string command = "timeout 60 sqlite3 '" + path + "' \"" + query + "\" 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buffer[256];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST_F(CallerStoreTest, BooksDownloadsAndUploadsPerCaller) {
  {
    // This store lives in its own block so that its connection is closed before the file is opened
    // again below.
    CallerStore store = CallerStore::Open(StorePath());
    // An unknown caller yields an empty record, not an error.
    const CallerStoreRecord none = store.Find("JANE CALLER");
    EXPECT_EQ(none.TodayDate, "");
    EXPECT_EQ(none.Downloads, 0);

    store.AddDownload("JANE CALLER", "12-20-26", 300, 2);
    store.AddDownload("JANE CALLER", "12-20-26", 50, 1);
    // The order is kilobytes, files, credit: 700 goes to UpK, 3 to Uploads and 12 to UploadCredit.
    store.AddUpload("JANE CALLER", 700, 3, 12);
    store.AddDownload("Jane Caller", "12-20-26", 1, 1);  // another caller: names are exact
  }
  // Kept across openings, as the next session of the same caller finds them.
  CallerStore store = CallerStore::Open(StorePath());
  CallerStoreRecord r = store.Find("JANE CALLER");
  EXPECT_EQ(r.TodayDate, "12-20-26");
  // 300 + 50 kilobytes and 2 + 1 files; the single booking under the other spelling must not be in
  // these sums.
  EXPECT_EQ(r.TodayK, 350);
  EXPECT_EQ(r.TodayFiles, 3);
  EXPECT_EQ(r.Downloads, 3);
  EXPECT_EQ(r.DownK, 350);
  EXPECT_EQ(r.Uploads, 3);
  EXPECT_EQ(r.UpK, 700);
  EXPECT_EQ(r.UploadCredit, 12);
  EXPECT_EQ(TodayKOn(r, "12-20-26"), 350);
  // Today's counts hold only for the date stored with them. Asked for another day they read as 0,
  // though the record still has the old numbers until the next download.
  EXPECT_EQ(TodayKOn(r, "12-21-26"), 0);
  EXPECT_EQ(TodayFilesOn(r, "12-20-26"), 3);
  EXPECT_EQ(TodayFilesOn(r, "12-21-26"), 0);
  EXPECT_EQ(store.Find("Jane Caller").Downloads, 1);

  // The next day's first download starts today's counts again; the totals go on.
  store.AddDownload("JANE CALLER", "12-21-26", 10, 1);
  r = store.Find("JANE CALLER");
  EXPECT_EQ(r.TodayDate, "12-21-26");
  // Today's count restarts at 10, while the totals grow from 350 to 360 kilobytes and from 3 to 4
  // files.
  EXPECT_EQ(r.TodayK, 10);
  EXPECT_EQ(r.TodayFiles, 1);
  EXPECT_EQ(r.Downloads, 4);
  EXPECT_EQ(r.DownK, 360);
  // An upload leaves today's downloads alone.
  store.AddUpload("JANE CALLER", 1, 1, 0);
  EXPECT_EQ(store.Find("JANE CALLER").TodayK, 10);
}

TEST_F(CallerStoreTest, NamesAreValuesNeverSql) {
  CallerStore store = CallerStore::Open(StorePath());
  const std::string names[] = {"O'BRIEN",    "x'); DROP TABLE callers; --",
                               "\"quoted\"", std::string("J\x81RGEN \xe1"),
                               "",           "%_*"};
  // Each name is booked with a different amount, 1 to 6, so two names falling into one row would
  // give a wrong sum.
  int64_t n = 1;
  for (const std::string& name : names) store.AddDownload(name, "12-20-26", n++, 1);
  n = 1;
  for (const std::string& name : names) EXPECT_EQ(store.Find(name).DownK, n++) << name;
  // Neither a trailing blank nor a wildcard may match: "%" finds nothing although "%_*" is stored.
  EXPECT_EQ(store.Find("O'BRIEN ").Downloads, 0);
  EXPECT_EQ(store.Find("%").Downloads, 0);

  // The length 3 keeps the NUL inside the name. The other refusals are a negative amount, a file
  // count of 2^31, one more than a signed 32-bit number holds, and a negative credit.
  EXPECT_THROW(store.AddDownload(std::string("A\0B", 3), "12-20-26", 1, 1), std::invalid_argument);
  EXPECT_THROW(store.AddDownload("A", "12-20-26", -1, 1), std::invalid_argument);
  EXPECT_THROW(store.AddDownload("A", "12-20-26", 1, int64_t{1} << 31), std::invalid_argument);
  EXPECT_THROW(store.AddUpload("A", 1, 1, -5), std::invalid_argument);
  // The refused calls must leave no partial booking behind.
  EXPECT_EQ(store.Find("A").Downloads, 0);
}

TEST_F(CallerStoreTest, TheSqlite3ProgramReadsIt) {
  {
    CallerStore store = CallerStore::Open(StorePath());
    store.AddDownload("JANE CALLER", "12-20-26", 300, 2);
  }
  EXPECT_EQ(Sqlite3(StorePath(), "SELECT name, today_date, today_k, downloads FROM callers"),
            "JANE CALLER|12-20-26|300|2\n");
  // WAL mode is recorded in the database file itself, so another program sees it after the store
  // is closed.
  EXPECT_EQ(Sqlite3(StorePath(), "PRAGMA journal_mode"), "wal\n");
}

TEST_F(CallerStoreTest, TheJournalIsTheOneChosen) {
  // An empty setting means WAL, and case and outer blanks are ignored. Unknown words give no value
  // instead of the default, so a misspelt setting can be noticed.
  EXPECT_EQ(ParseCallerStoreJournal(""), CallerStoreJournal::kWal);
  EXPECT_EQ(ParseCallerStoreJournal(" Wal "), CallerStoreJournal::kWal);
  EXPECT_EQ(ParseCallerStoreJournal("ROLLBACK"), CallerStoreJournal::kRollback);
  EXPECT_EQ(ParseCallerStoreJournal("rollback"), CallerStoreJournal::kRollback);
  EXPECT_EQ(ParseCallerStoreJournal("delete"), std::nullopt);
  EXPECT_EQ(ParseCallerStoreJournal("walx"), std::nullopt);

  {
    CallerStore store = CallerStore::Open(StorePath(), WithJournal(CallerStoreJournal::kRollback));
    EXPECT_EQ(store.Journal(), CallerStoreJournal::kRollback);
    store.AddDownload("A", "12-20-26", 1, 1);
  }
  // "delete" is SQLite's name for its ordinary rollback journal, yet the setting's parser above
  // does not accept that word.
  EXPECT_EQ(Sqlite3(StorePath(), "PRAGMA journal_mode"), "delete\n");
  EXPECT_FALSE(fs::exists(StorePath() + "-wal"));

  // A node with the other setting while one holds the store open in WAL is refused.
  CallerStore wal = CallerStore::Open(StorePath());
  EXPECT_EQ(Sqlite3(StorePath(), "PRAGMA journal_mode"), "wal\n");
  try {
    CallerStore::Open(StorePath(), WithJournal(CallerStoreJournal::kRollback));
    ADD_FAILURE() << "opened with the other journal";
  } catch (const CallerStoreError& e) {
    EXPECT_EQ(e.kind(), CallerStoreError::Kind::kCannotOpen);
    EXPECT_NE(std::string(e.what()).find(kCallerStoreName), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("journal setting"), std::string::npos) << e.what();
  }
  EXPECT_EQ(wal.Find("A").Downloads, 1);
}

TEST_F(CallerStoreTest, ADamagedOrForeignFileIsRefusedAndLeftAsItIs) {
  // A real store with enough callers to span several pages, cut short.
  {
    CallerStore store =
        CallerStore::Open(PathOf("full.db"), WithJournal(CallerStoreJournal::kRollback));
    // 400 rows fill several pages. With the rollback journal the committed data is all in the one
    // file, so the copy read below is complete.
    for (int i = 0; i < 400; ++i) {
      store.AddDownload("CALLER NUMBER " + std::to_string(i), "12-20-26", i, 1);
    }
  }
  const std::string full = Read("full.db");
  ASSERT_GT(full.size(), 8192u);

  std::string garbage(5000, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  // The b-tree page headers after the first page overwritten (the page size is at offset
  // 16, big-endian).
  const size_t pageSize =
      (static_cast<unsigned char>(full[16]) << 8) | static_cast<unsigned char>(full[17]);
  // 512 is SQLite's smallest page size. A value of 0 would also keep the loop below from ever
  // moving on.
  ASSERT_GE(pageSize, 512u);
  std::string flipped = full;
  // Starts at the second page, so the file header stays valid and the damage is found only by
  // looking further than it. With 4096-byte pages the offsets are 4096, 8192 and so on.
  for (size_t page = pageSize; page + 12 <= flipped.size(); page += pageSize) {
    for (size_t i = 0; i < 12; ++i) flipped[page + i] = '\x5a';
  }

  // The first case keeps a valid header but lacks pages that it counts; the second ends at byte 60
  // of SQLite's 100-byte header.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated store", full.substr(0, full.size() / 2 + 100)},
      {"store cut inside its header", full.substr(0, 60)},
      {"garbage", garbage},
      {"a text file", "JANE CALLER 12-20-26 300\r\n"},
      {"a damaged page", flipped},
  };
  for (const Case& c : cases) {
    Write("callers.db", c.bytes);
    const CallerStoreError e = OpenError(StorePath());
    EXPECT_EQ(e.kind(), CallerStoreError::Kind::kDamaged) << c.what << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(StorePath()), std::string::npos) << e.what();
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
    EXPECT_TRUE(Read("callers.db") == c.bytes) << c.what << ": the file was changed";
    EXPECT_FALSE(fs::exists(StorePath() + "-wal") && fs::file_size(StorePath() + "-wal") > 0)
        << c.what;
  }

  // Another program's database named like the store.
  fs::remove(StorePath());
  // This is a sound SQLite database, so only its contents can tell that it is not a caller store.
  // The count of 1 below shows that no table was added to it.
  ASSERT_EQ(Sqlite3(StorePath(), "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('x');"), "");
  const std::string foreign = Read("callers.db");
  EXPECT_EQ(OpenError(StorePath()).kind(), CallerStoreError::Kind::kDamaged);
  EXPECT_TRUE(Read("callers.db") == foreign);
  EXPECT_EQ(Sqlite3(StorePath(), "SELECT count(*) FROM sqlite_schema"), "1\n");

  // An empty file is a new store (SQLite makes its header in it).
  Write("callers.db", "");
  CallerStore::Open(StorePath()).AddDownload("A", "12-20-26", 1, 1);
  EXPECT_EQ(CallerStore::Open(StorePath()).Find("A").Downloads, 1);
}

TEST_F(CallerStoreTest, AStoreThatCannotBeOpenedSaysSo) {
  // A missing directory is an error and not something Open creates.
  EXPECT_EQ(OpenError(PathOf("no/such/dir/callers.db")).kind(),
            CallerStoreError::Kind::kCannotOpen);
  fs::create_directory(PathOf("adir.db"));
  EXPECT_EQ(OpenError(PathOf("adir.db")).kind(), CallerStoreError::Kind::kCannotOpen);

  if (geteuid() != 0) {  // root writes through any permission bits
    CallerStore::Open(StorePath()).AddDownload("A", "12-20-26", 1, 1);
    // Replaces the whole permission set, leaving the file readable but not writable. The store is
    // made first, so what fails is opening an existing file.
    fs::permissions(StorePath(), fs::perms::owner_read);
    EXPECT_EQ(OpenError(StorePath()).kind(), CallerStoreError::Kind::kCannotOpen);
  }
}

// Several processes book at once, each its own connection, started together: every booking
// counts. For both journals.
TEST_F(CallerStoreTest, NodesBookingAtOnceLoseNoCounter) {
  constexpr int kNodes = 6;
  constexpr int kBookings = 60;
  for (CallerStoreJournal journal : {CallerStoreJournal::kWal, CallerStoreJournal::kRollback}) {
    const std::string path = PathOf(journal == CallerStoreJournal::kWal ? "wal.db" : "rb.db");
    // The temporary store is closed at once. SQLite connections must not be carried across fork,
    // so each child opens its own.
    CallerStore::Open(path, WithJournal(journal));  // made before the nodes start

    // The pipe is the starting gate: a read on it blocks as long as any process holds the write
    // end open.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int node = 0; node < kNodes; ++node) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The child has to drop its inherited write end, or its own read would never see the end
        // of the pipe. That end reads as 0 bytes; any other result leaves with status 3.
        close(gate[1]);
        char byte;
        // Every node waits until the gate closes, so all book at the same time.
        if (read(gate[0], &byte, 1) != 0) _exit(3);
        int status = 0;
        try {
          CallerStore store = CallerStore::Open(path, WithJournal(journal));
          for (int i = 0; i < kBookings; ++i) {
            store.AddDownload("SHARED CALLER", "12-20-26", 3, 1);
            store.AddUpload("SHARED CALLER", 2, 1, 1);
            store.AddDownload("NODE " + std::to_string(node), "12-20-26", 1, 1);
          }
        } catch (const std::exception& e) {
          std::fprintf(stderr, "node %d: %s\n", node, e.what());
          status = 1;
        }
        // Leaves without returning into the test framework, so the child neither runs the
        // remaining checks nor removes the temporary directory its siblings still use. The store
        // has already been closed at the end of the try block.
        _exit(status);
      }
      children.push_back(pid);
    }
    close(gate[0]);
    // Closing the parent's write end, the last one once the children have closed theirs, releases
    // all nodes together.
    close(gate[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a node failed";
    }

    CallerStore store = CallerStore::Open(path, WithJournal(journal));
    const CallerStoreRecord shared = store.Find("SHARED CALLER");
    // 6 nodes with 60 rounds make 360 bookings of each sort: 360 files, 1080 kilobytes down and
    // 720 up. A read and write that were not one transaction would come out lower.
    EXPECT_EQ(shared.Downloads, kNodes * kBookings);
    EXPECT_EQ(shared.TodayK, 3 * kNodes * kBookings);
    EXPECT_EQ(shared.DownK, 3 * kNodes * kBookings);
    EXPECT_EQ(shared.Uploads, kNodes * kBookings);
    EXPECT_EQ(shared.UpK, 2 * kNodes * kBookings);
    EXPECT_EQ(shared.UploadCredit, kNodes * kBookings);
    for (int node = 0; node < kNodes; ++node) {
      // Each node's private row must hold exactly its own 60, whatever happened on the shared one.
      EXPECT_EQ(store.Find("NODE " + std::to_string(node)).Downloads, kBookings);
    }
  }
}

// Nodes that all find no store yet make it once between them.
TEST_F(CallerStoreTest, NodesMakingTheStoreAtOnceMakeItOnce) {
  constexpr int kNodes = 6;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char byte;
      if (read(gate[0], &byte, 1) != 0) _exit(3);
      int status = 0;
      try {
        // Unlike the test above, no store exists when the gate opens, so creating the file and its
        // table is itself the contest.
        CallerStore::Open(StorePath()).AddDownload("FIRST CALLER", "12-20-26", 5, 1);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "node %d: %s\n", node, e.what());
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a node failed";
  }
  // One file per each node's 6 bookings in total; a node that made the store anew over another's
  // would lower the count.
  EXPECT_EQ(CallerStore::Open(StorePath()).Find("FIRST CALLER").Downloads, kNodes);
}

}  // namespace
}  // namespace morva
