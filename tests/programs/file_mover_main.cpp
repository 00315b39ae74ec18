// file_mover: the sysop's move of files between two areas, over and over, the way a door
// node in maintenance mode makes it, so that an end-to-end test can kill it (SIGKILL) at
// any moment and look at what a killed move leaves.
//
//   file_mover DLDIR1 FILESBBS1 DLDIR2 FILESBBS2 ROUNDS NAME...
//
// First it finishes the moves a killed file_mover left in the current directory (as the
// next maintenance command or door start does); then, ROUNDS times, it moves the files
// NAME... that lie in area 1 to area 2 and then those that lie in area 2 to area 1. Exit
// code 0 when every round ran, 1 with a message otherwise.

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/areas/area_session.h"
#include "door/areas/file_list.h"
#include "door/areas/maintenance.h"
#include "door/areas/tags.h"
#include "door/session/console.h"
#include "door/session/place.h"
#include "formats/text.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/link/system_command_interpreter.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "support/memory_console.h"
#include "support/memory_link.h"

namespace {

using namespace morva;

// Moves the files of `names` that lie in area `from` to area `to`.
void MoveAll(AreaSession& door, int64_t from, int64_t to, const std::vector<std::string>& names) {
  const AccessibleArea& source = door.areas.Accessible[static_cast<size_t>(from - 1)];
  EmptyTagList(door.tags);
  for (const std::string& name : names) {
    if (!FileExists(source.DlPath + name)) continue;
    AddTag(door.tags, TagEntry{source.DlPath + NameField(name), 1000, name, source.DlPath});
  }
  if (door.tags.TagCount == 0) return;
  door.areaMenu.CurrentArea = to;
  if (MoveIntoArea(door) == Place::kAreaList) throw std::runtime_error("move refused");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s DLDIR1 FILESBBS1 DLDIR2 FILESBBS2 ROUNDS NAME...\n", argv[0]);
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
  const std::vector<std::string> names(argv + 6, argv + argc);

  try {
    FinishInterruptedMoves(door);
    for (int64_t round = 0; round < rounds; ++round) {
      MoveAll(door, 1, 2, names);
      MoveAll(door, 2, 1, names);
      link.TakeSent();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "file_mover: %s\n", e.what());
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(rounds));
  return 0;
}
