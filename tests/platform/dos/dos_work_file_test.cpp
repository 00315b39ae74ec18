/*
 * Exercises rewriting a file through a temporary neighbour: text goes into a WorkFile, Commit puts
 * it in the target's place, and destruction without Commit leaves the target as it was. The tests
 * look at the target's bytes and also count or list the entries of root_, so a stray temporary
 * shows up. The longest test settles which leftovers of other rewrites may be removed.
 */
#include "platform/dos/dos_work_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;
using testing::DosErrorOf;

class WorkFileTest : public testing::TempDirTest {
 protected:
  // Counts direct children of root_, hidden ones included, so dir.bbs with its subdirectory adds
  // one.
  size_t Entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(root_), {}));
  }
};

TEST_F(WorkFileTest, CommitReplacesTheTarget) {
  Write("list.bbs", "old\r\n");
  {
    WorkFile work(PathOf("list.bbs"), "replace list");
    work.Write("new\r\n");
    EXPECT_EQ(Entries(), 2u);  // the work file stands beside the target
    EXPECT_EQ(Read("list.bbs"), "old\r\n");
    work.Commit();
  }
  EXPECT_EQ(Read("list.bbs"), "new\r\n");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(WorkFileTest, AWorkFileGivenUpLeavesTheTargetAndNothingElse) {
  Write("list.bbs", "old\r\n");
  {
    WorkFile work(PathOf("list.bbs"), "replace list");
    work.Write("half of it");
  }
  EXPECT_EQ(Read("list.bbs"), "old\r\n");
  EXPECT_EQ(Entries(), 1u);

  // A rename that fails (a directory in the file's place) leaves no work file either.
  fs::create_directories(PathOf("dir.bbs/inside"));
  EXPECT_NE(DosErrorOf([&] {
              WorkFile work(PathOf("dir.bbs"), "replace dir");
              work.Write("x");
              work.Commit();
            }),
            0);
  EXPECT_TRUE(fs::is_directory(PathOf("dir.bbs/inside")));
  // These are list.bbs and dir.bbs; a third entry would be the work file of the failed Commit.
  EXPECT_EQ(Entries(), 2u);
}

// The number of a process that has ended (and been reaped).
pid_t DeadProcess() {
  const pid_t child = fork();
  // _exit keeps the child from running the test program's exit handlers and flushing its copied
  // stdio buffers.
  if (child == 0) _exit(0);
  // Until it is reaped, a zombie still holds its number and would look like an existing process.
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(WorkFileTest, WorkFilesOfProcessesThatDiedAreRemovedAtTheNextRewrite) {
  Write("list.bbs", "old\r\n");
  const std::string dead = std::to_string(DeadProcess());
  const std::string alive = std::to_string(getppid());
  const std::string self = std::to_string(getpid());
  Write(".list.bbs." + dead + ".0.tmp", "left by a killed rewrite");
  Write(".list.bbs." + dead + ".17.tmp", "another one");
  Write(".list.bbs." + alive + ".3.tmp", "a live process is writing this");
  Write(".list.bbs." + self + ".999.tmp", "this process's own");
  Write(".other.bbs." + dead + ".0.tmp", "another file's: not this rewrite's business");
  Write(".list.bbs." + dead + ".x.tmp", "not a work file name");
  Write(".list.bbs." + dead + ".5.tmp.keep", "not a work file name");
  // Locked: someone on another machine sharing the disk is writing it, whatever its number.
  Write(".list.bbs." + dead + ".8.tmp", "locked");
  // A flock lasts as long as its open file description, so this descriptor stays open until the
  // rewrite is over.
  const int locked = open(PathOf(".list.bbs." + dead + ".8.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(flock(locked, LOCK_EX), 0);

  {
    WorkFile work(PathOf("list.bbs"), "replace list");
    work.Write("new\r\n");
    work.Commit();
  }
  close(locked);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Nine files went in and seven remain: only the dead process's .0.tmp and .17.tmp for list.bbs
  // are gone. Both lists are sorted because directory order is unspecified and the process numbers
  // change from run to run.
  std::vector<std::string> expected = {".list.bbs." + alive + ".3.tmp",
                                       ".list.bbs." + self + ".999.tmp",
                                       ".list.bbs." + dead + ".8.tmp",
                                       ".list.bbs." + dead + ".x.tmp",
                                       ".list.bbs." + dead + ".5.tmp.keep",
                                       ".other.bbs." + dead + ".0.tmp",
                                       "list.bbs"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(Read("list.bbs"), "new\r\n");
}

TEST_F(WorkFileTest, ATargetInAMissingDirectoryIsAPathError) {
  // The constructor alone must fail here, as nothing is written or committed.
  EXPECT_EQ(DosErrorOf([&] { WorkFile work(PathOf("nodir/list.bbs"), "replace list"); }),
            kPathNotFound);
  EXPECT_EQ(Entries(), 0u);
}

}  // namespace
}  // namespace morva
