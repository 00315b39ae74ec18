// The area menu in whole door sessions: the way into it from the main menu and back.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "door/areas/area_menu.h"
#include "door/areas/tags.h"
#include "harness.h"

namespace morva {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kTop = "\xC9" + std::string(24, '\xCD') + "\xBB";
const std::string kMiddle = "\xBA    File Directories    \xBA";
const std::string kBottom = "\xC8" + std::string(24, '\xCD') + "\xBC";

// ---- through a whole session -------------------------------------------------------------

using testing::DoorSession;

TEST(AreaMenuSession, ListAnAreaAndComeBack) {
  DoorSession bbs;
  bbs.WriteFile("files/util/FILES.BBS", "TOOL.ZIP A useful tool\r\n");
  bbs.WriteFile("files/util/tool.zip", std::string(3000, 't'));
  bbs.CallerTypes("L");   // the area menu
  bbs.CallerTypes("A");   // Utilities
  bbs.CallerTypes("\r");  // past the lister
  bbs.CallerTypes("=");   // back to the main menu
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.SentPlain();
  const size_t menu = sent.find("File Directories");
  const size_t row = sent.find("TOOL.ZIP       3000 ");
  const size_t again = sent.find("File Directories", row);
  const size_t back = sent.find("MORVA MAIN MENU", again);
  EXPECT_NE(menu, std::string::npos);
  EXPECT_NE(row, std::string::npos);
  EXPECT_NE(again, std::string::npos);
  EXPECT_NE(back, std::string::npos);
  EXPECT_LT(menu, row);
  EXPECT_THAT(sent, HasSubstr("Returning to"));
}

TEST(AreaMenuSession, ListHeldByAnotherNodeGivesTheShareErrorAndTheAreaMenu) {
  DoorSession bbs;
  bbs.WriteFile("files/util/FILES.BBS", "TOOL.ZIP A useful tool\r\n");
  const int fd = ::open(bbs.Path("files/util/FILES.BBS").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // The listing waits a second for the list (another node's rewrite would end in
  // that time) before the share error: the keys after "A" come later than that.
  bbs.CallerTypesAt(1, "L");
  bbs.CallerTypesAt(2, "A");
  bbs.CallerTypesAt(30, "\r");  // the pause
  bbs.CallerTypesAt(40, "=");
  bbs.CallerTypesAt(50, "R");
  bbs.Run();
  ::close(fd);
  const std::string sent = bbs.SentPlain();
  const size_t error = sent.find(
      "\r\nShare Error, File in use in this area , Try again later...\r\nHit Enter To Continue...");
  ASSERT_NE(error, std::string::npos);
  EXPECT_NE(sent.find("File Directories", error), std::string::npos);
  EXPECT_THAT(sent, Not(HasSubstr("TOOL.ZIP")));
  EXPECT_FALSE(bbs.Exists("error.mv"));
  EXPECT_THAT(sent, HasSubstr("Returning to"));
}

}  // namespace
}  // namespace morva
