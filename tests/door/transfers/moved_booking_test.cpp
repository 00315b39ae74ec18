// A download booked on the list of the area the caller tagged the file in, after the sysop
// moved the file to another area: the counter goes to the file's new list.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/areas/file_list.h"
#include "door/areas/maintenance.h"
#include "door/areas/tags.h"
#include "door/transfers/accounting.h"
#include "door_fixture.h"
#include "formats/text.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {
namespace {

class MovedBookingTest : public testing::PartFixture<TransferSession> {
 protected:
  MovedBookingTest() {
    std::filesystem::create_directories(tmp.path() / "node");
    std::filesystem::current_path(tmp.path() / "node");
    door.session.GraphicsMode = "1";
    door.areaMenu.MaintMode = true;
    for (const char* dir : {"util", "games"}) {
      std::filesystem::create_directories(tmp.path() / dir);
      AccessibleArea area;
      area.DlPath = UpperAscii(CanonicalDosPath(tmp.File(dir))) + "\\";
      area.FilesBbsPath = CanonicalDosPath(tmp.File(std::string(dir) + "/FILES.BBS"));
      door.areas.Accessible.push_back(area);
    }
  }
  ~MovedBookingTest() override {
    std::error_code ignored;
    std::filesystem::current_path(saved, ignored);
  }
  const AccessibleArea& Area(int n) const { return door.areas.Accessible[size_t(n - 1)]; }
  std::string List(int n) {
    return tmp.Read(std::string(n == 1 ? "util" : "games") + "/FILES.BBS");
  }

  testing::TempDir tmp;
  std::filesystem::path saved = std::filesystem::current_path();
};

TEST_F(MovedBookingTest, ACounterForAFileMovedAwayGoesToItsNewList) {
  struct Case {
    const char* what;
    bool move;              // the sysop moves A.ZIP to Games before the booking
    const char* gamesFile;  // another A.ZIP the Games directory holds, or nothing
    const char* utilAfter;
    const char* gamesAfter;
    bool big = false;  // Util's list big enough that its counters would gather
  };
  const std::vector<Case> cases = {
      {"moved", true, nullptr, "B.ZIP        bee\r\n",
       "Z.ZIP        zed\r\nA.ZIP        [3] ay\r\n"},
      {"not moved", false, nullptr, "A.ZIP        [3] ay\r\nB.ZIP        bee\r\n",
       "Z.ZIP        zed\r\n"},
      {"a file of that name elsewhere, unlisted here", false, "other", "B.ZIP        bee\r\n",
       "Z.ZIP        zed\r\nA.ZIP        games' own\r\n"},
      {"moved from a big list, not gathered in its journal", true, nullptr, "B.ZIP        bee\r\n",
       "Z.ZIP        zed\r\nA.ZIP        [3] ay\r\n", true},
  };
  std::string filler;
  for (int i = 0; i < 3000; ++i) filler += "F" + std::to_string(10000 + i) + ".ZIP    filler\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* dir : {"util", "games"}) {
      for (const auto& e : std::filesystem::directory_iterator(tmp.path() / dir))
        std::filesystem::remove(e.path());
    }
    tmp.Write("util/A.ZIP", "aaaa");
    tmp.Write("util/B.ZIP", "bbbb");
    const std::string more = c.big ? filler : "";
    tmp.Write("util/FILES.BBS", "A.ZIP        [2] ay\r\nB.ZIP        bee\r\n" + more);
    tmp.Write("games/FILES.BBS", "Z.ZIP        zed\r\n");
    if (c.gamesFile) {
      // Games has an A.ZIP of its own; Util's list no longer names its A.ZIP.
      tmp.Write("games/A.ZIP", c.gamesFile);
      tmp.Write("games/FILES.BBS", "Z.ZIP        zed\r\nA.ZIP        games' own\r\n");
      tmp.Write("util/FILES.BBS", "B.ZIP        bee\r\n");
    }
    if (c.move) {
      EmptyTagList(door.tags);
      AddTag(door.tags, TagEntry{Area(1).DlPath + NameField("A.ZIP"), 4, "A.ZIP", Area(1).DlPath});
      door.areaMenu.CurrentArea = 2;
      ASSERT_EQ(MoveIntoArea(door), Place::kAreaMenu);
    }
    // Booked as the caller tagged it: in Util's list.
    door.transfer.PendingCounters = {PendingCounter{Area(1).FilesBbsPath, "A.ZIP"}};
    BookDownloadCounters(door);
    EXPECT_EQ(List(1), c.utilAfter + more);
    EXPECT_EQ(List(2), c.gamesAfter);
    link.TakeSent();
  }
}

}  // namespace
}  // namespace morva
