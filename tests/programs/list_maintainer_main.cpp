// list_maintainer: runs the sysop's maintenance commands on two areas many times over, the
// way a door node in maintenance mode does them, so that an end-to-end test can book
// downloads in the same lists from another process meanwhile.
//
//   list_maintainer DLDIR1 FILESBBS1 DLDIR2 FILESBBS2 ROUNDS EDITED MOVED
//
// Each round, in area 1: the description of EDITED gets a "!" at its end (through the line
// editor, as typed); the list is sorted; MOVED goes to area 2 and comes back (appended at
// the end of area 1's list, which the next sort puts in its place). Exit code 0 when every
// round ran, 1 with a message otherwise.

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "door/areas/area_session.h"
#include "door/areas/file_list.h"
#include "door/areas/maintenance.h"
#include "door/areas/tags.h"
#include "door/session/console.h"
#include "door/session/place.h"
#include "formats/text.h"
#include "platform/dos/dos_path.h"
#include "platform/link/system_command_interpreter.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "support/memory_console.h"
#include "support/memory_link.h"

namespace {

using namespace morva;

void Move(AreaSession& door, int64_t from, int64_t to, const std::string& name) {
  const AccessibleArea& source = door.areas.Accessible[static_cast<size_t>(from - 1)];
  EmptyTagList(door.tags);
  AddTag(door.tags, TagEntry{source.DlPath + NameField(name), 1000, name, source.DlPath});
  door.areaMenu.CurrentArea = to;
  if (MoveIntoArea(door) == Place::kAreaList) {
    throw std::runtime_error("move of " + name + " refused");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s DLDIR1 FILESBBS1 DLDIR2 FILESBBS2 ROUNDS EDITED MOVED\n",
                 argv[0]);
    return 2;
  }
  std::unique_ptr<Clock> clock = MakeSystemClock();
  MemoryLink link;
  MemoryConsole console(*clock);
  AreaSession door(link, console, *clock, SystemCommandInterpreter());
  door.session.RemoteMode = true;
  door.session.GraphicsMode = "1";
  door.session.ConnectBaud = 38400;
  door.session.TimeAllowed = 100000;
  door.session.SecurityLevel = 100;
  SetColorValues(door);
  door.areaMenu.MaintMode = true;
  for (int i : {1, 3}) {
    AccessibleArea area;
    area.DlPath = UpperAscii(WithTrailingBackslash(CanonicalDosPath(argv[i])));
    area.FilesBbsPath = argv[i + 1];
    door.areas.Accessible.push_back(area);
  }
  const int64_t rounds = BasicVal(argv[5]);
  const std::string edited = argv[6], moved = argv[7];

  try {
    for (int64_t round = 0; round < rounds; ++round) {
      // The file under the cursor: its row as the listing shows it.
      door.areaMenu.CurrentArea = 1;
      ClearScreen(door);
      SendText(door, NameField(edited) + "   1000 12-20-26 x\r\n");
      door.lister.CursorRow = 1;
      link.QueueKeys("!\r");
      EditDescription(door);
      SortList(door);
      Move(door, 1, 2, moved);
      Move(door, 2, 1, moved);
      link.TakeSent();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "list_maintainer: %s\n", e.what());
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(rounds));
  return 0;
}
