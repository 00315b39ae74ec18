// The new-files scan in a whole door session: the main-menu key that starts it.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "door/areas/new_files_scan.h"
#include "harness.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"

namespace morva {
namespace {

using testing::CountOf;
using testing::DoorSession;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PlainText;

TEST(NewFilesScanSession, MainMenuKeyStartsTheScan) {
  DoorSession bbs;
  bbs.WriteFile("files/util/FILES.BBS", "TOOL.ZIP A useful tool\r\nOLD.ZIP Old\r\n");
  bbs.WriteFile("files/util/TOOL.ZIP", std::string(3000, 't'));
  bbs.WriteFile("files/util/OLD.ZIP", std::string(10, 'o'));
  SetFileDateTime(CanonicalDosPath(bbs.Path("files/util/TOOL.ZIP")),
                  DosDateTime{2026, 12, 19, 10, 0, 0});
  SetFileDateTime(CanonicalDosPath(bbs.Path("files/util/OLD.ZIP")),
                  DosDateTime{1998, 12, 19, 10, 0, 0});
  bbs.CallerTypes("N\r");  // from the last call, 12-19-26
  bbs.CallerTypes("Q");    // the lister
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string sent = bbs.SentPlain();
  EXPECT_THAT(sent, HasSubstr("Check For New Files From [12-19-26] >\r\n Utilities\r\n"
                              "TOOL.ZIP       3000 12-19-26 A useful tool\r\nEnd Of List....."));
  EXPECT_THAT(sent, Not(HasSubstr("OLD.ZIP")));
  EXPECT_EQ(CountOf(sent, "MORVA MAIN MENU"), 2);
  EXPECT_FALSE(bbs.door().lister.NewFilesMode);
  EXPECT_THAT(sent, HasSubstr("Returning to"));
}

// ESC and the other control characters a list may hold (from an upload's description, a
// converter, a hostile upload) never reach the caller: not in the listing, the new-files
// scan or the text search. The CP437 graphics stay.
TEST(NewFilesScanSession, ListTextReachesTheCallerWithoutControlCharacters) {
  DoorSession bbs;
  const std::string hostile = "\x1b[0;68;\"DEL *.*\";13p\x07\x1b[2J\x0e\xb0\xdb Evil tool";
  bbs.WriteFile("files/util/FILES.BBS", "TOOL.ZIP " + hostile + "\r\n\x1b[5mBlink\x07 comment\r\n");
  bbs.WriteFile("files/util/TOOL.ZIP", std::string(3000, 't'));
  SetFileDateTime(CanonicalDosPath(bbs.Path("files/util/TOOL.ZIP")),
                  DosDateTime{2026, 12, 19, 10, 0, 0});
  bbs.CallerTypes("LA");   // the listing
  bbs.CallerTypes("Q");    // its lister
  bbs.CallerTypes("=");    // the area menu: the main menu
  bbs.CallerTypes("N\r");  // the new-files scan
  bbs.CallerTypes("Q");
  bbs.CallerTypes("Kevil\rx");  // the text search
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string& sent = bbs.Sent();
  const std::string shown = "[0;68;\"DEL *.*\";13p[2J\xb0\xdb Evil tool";
  EXPECT_EQ(CountOf(sent, "\x1b[0;68"), 0);
  EXPECT_EQ(CountOf(sent, "\x1b[2J"), 0);
  EXPECT_EQ(CountOf(sent, "\x1b[5m"), 0);
  EXPECT_EQ(sent.find('\x07'), std::string::npos);
  EXPECT_EQ(sent.find('\x0e'), std::string::npos);
  EXPECT_EQ(CountOf(sent, shown), 3);       // the listing, the scan and the search
  EXPECT_EQ(CountOf(sent, "[5mBlink"), 1);  // in the listing only
}

}  // namespace
}  // namespace morva
