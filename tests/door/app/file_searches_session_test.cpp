// The file-name search and the text search in whole door sessions: from the main menu,
// and a list another node holds.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "door/areas/file_searches.h"
#include "harness.h"
#include "platform/dos/dos_error.h"

namespace morva {
namespace {

using testing::CountOf;
using testing::DoorSession;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PlainText;

// ---- search by file name ------------------------------------------------------------------

// ---- search by text --------------------------------------------------------------------------

// ---- through the main menu -----------------------------------------------------------------

TEST(FileSearchSession, MainMenuKeysStartTheSearches) {
  DoorSession bbs;
  bbs.WriteFile("files/util/FILES.BBS", "TOOL.ZIP A useful tool\r\n");
  bbs.WriteFile("files/util/TOOL.ZIP", std::string(3000, 't'));
  bbs.CallerTypes("S*.ZIP\rx");
  bbs.CallerTypes("Kuseful\rx");
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.SentPlain();
  EXPECT_THAT(sent, HasSubstr("Utilities          \r\nTOOL.ZIP          3000 Bytes\r\n"));
  EXPECT_THAT(sent, HasSubstr("Searching...\r\nUtilities\r\nTOOL.ZIP A useful tool\r\n"));
  EXPECT_EQ(CountOf(sent, "End of Search..."), 2);
  EXPECT_EQ(CountOf(sent, "MORVA MAIN MENU"), 3);
  EXPECT_THAT(sent, HasSubstr("Returning to"));
}

TEST(FileSearchSession, ListHeldByAnotherNodeGivesTheShareErrorAndTheAreaMenu) {
  DoorSession bbs;
  bbs.WriteFile("files/util/FILES.BBS", "TOOL.ZIP A useful tool\r\n");
  const int fd = ::open(bbs.Path("files/util/FILES.BBS").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // The door waits a while for the list (each wait would take an answer): the keys come
  // at times.
  const std::string typed = "Ktool\r";
  for (size_t i = 0; i < typed.size(); ++i) {
    bbs.CallerTypesAt(static_cast<double>(i + 1), typed.substr(i, 1));
  }
  bbs.CallerTypesAt(30, "\r");  // the pause
  bbs.CallerTypesAt(40, "=");
  bbs.CallerTypesAt(50, "R");
  bbs.Run();
  ::close(fd);
  const std::string sent = bbs.SentPlain();
  const size_t error = sent.find(
      "\r\nShare Error, File in use in this area , Try again later...\r\nHit Enter To Continue...");
  ASSERT_NE(error, std::string::npos);
  EXPECT_THAT(sent.substr(0, error), HasSubstr("Searching...\r\nUtilities\r\n"));
  EXPECT_NE(sent.find("File Directories", error), std::string::npos);
  EXPECT_THAT(sent, Not(HasSubstr("TOOL.ZIP A useful")));
  EXPECT_THAT(sent, Not(HasSubstr("End of Search")));
  EXPECT_FALSE(bbs.Exists("error.mv"));
  EXPECT_THAT(sent, HasSubstr("Returning to"));
}

}  // namespace
}  // namespace morva
