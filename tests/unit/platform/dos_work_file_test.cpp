/*
 * Checks that a WorkFile changes its target only on Commit and that an abandoned or failed one
 * leaves no stray entry, by comparing contents and entry counts in a temporary directory.
 */
#include "platform/dos/dos_work_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos_error.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;
using testing::DosErrorOf;

class WorkFileTest : public testing::TempDirTest {
 protected:
  // Counts the direct children of root_ only, so a directory is one entry whatever it holds.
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
  // The work file's life ends with the lambda, before the entries are counted below.
  EXPECT_NE(DosErrorOf([&] {
              WorkFile work(PathOf("dir.bbs"), "replace dir");
              work.Write("x");
              work.Commit();
            }),
            0);
  EXPECT_TRUE(fs::is_directory(PathOf("dir.bbs/inside")));
  // The two are list.bbs from the first half and dir.bbs; the nested directory is not counted.
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(WorkFileTest, ATargetInAMissingDirectoryIsAPathError) {
  // No Write or Commit follows, so the constructor itself must report the error.
  EXPECT_EQ(DosErrorOf([&] { WorkFile work(PathOf("nodir/list.bbs"), "replace list"); }),
            kPathNotFound);
  EXPECT_EQ(Entries(), 0u);
}

}  // namespace
}  // namespace morva
