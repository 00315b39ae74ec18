// move_booker: books downloads of files that the sysop moves between two areas meanwhile,
// the way a door node books them after a transfer: each as the caller tagged it, in area 1,
// whichever area the file lies in by then. For an end-to-end test that kills the moves.
//
//   move_booker DLDIR1 FILESBBS1 DLDIR2 FILESBBS2 STOPFILE NAME...
//
// Books the files NAME... in turn until the file STOPFILE exists, then prints how many
// downloads of each it booked ("NAME COUNT" a line). Exit code 0 when every booking ran, 1
// with a message otherwise.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/transfers/accounting.h"
#include "door/transfers/transfer_session.h"
#include "formats/bbs_files.h"
#include "formats/text.h"
#include "platform/dos/dos_path.h"
#include "platform/link/system_command_interpreter.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "support/memory_console.h"
#include "support/memory_link.h"

int main(int argc, char** argv) {
  using namespace morva;
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s DLDIR1 FILESBBS1 DLDIR2 FILESBBS2 STOPFILE NAME...\n", argv[0]);
    return 2;
  }
  std::unique_ptr<Clock> clock = MakeSystemClock();
  MemoryLink link;
  MemoryConsole console(*clock);
  TransferSession door(link, console, *clock, SystemCommandInterpreter());
  door.settings.Type = BbsType::kQuickBbs;
  door.settings.FilesCounter = "E";
  for (int i : {1, 3}) {
    AccessibleArea area;
    area.DlPath = UpperAscii(WithTrailingBackslash(CanonicalDosPath(argv[i])));
    area.FilesBbsPath = argv[i + 1];
    door.areas.Accessible.push_back(area);
  }
  const std::string stop = argv[5];
  const std::vector<std::string> names(argv + 6, argv + argc);
  std::map<std::string, long long> booked;
  try {
    for (size_t i = 0;; ++i) {
      if (i % names.size() == 0 && std::filesystem::exists(stop)) break;
      const std::string& name = names[i % names.size()];
      door.transfer.PendingCounters = {PendingCounter{door.areas.Accessible[0].FilesBbsPath, name}};
      BookDownloadCounters(door);
      ++booked[name];
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "move_booker: %s\n", e.what());
    return 1;
  }
  for (const auto& [name, count] : booked) std::printf("%s %lld\n", name.c_str(), count);
  return 0;
}
