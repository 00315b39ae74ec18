// download_booker: books downloads the way a door node does after a transfer, many times
// over, so that an end-to-end test can run two of them at once against one area.
//
//   download_booker DLDIR FILESBBS COUNT NAME...
//
// Books COUNT downloads of the files NAME... (taken in turn) from the area whose download
// directory is DLDIR and whose list is FILESBBS, as the QuickBBS node 1 caller JOHN SMITH.
// The BBS system log is "../system.log" (shared by nodes run in sibling directories) and
// the door's Download.log lies in the current directory. With COUNT 0 it only rewrites the
// list, which applies the list's journal. Exit code 0 when every booking ran, 1 with a
// message otherwise; the longest a booking took goes to standard error.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/session/shared_file.h"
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
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s DLDIR FILESBBS COUNT NAME...\n", argv[0]);
    return 2;
  }
  const std::string directory = WithTrailingBackslash(CanonicalDosPath(argv[1]));
  const std::string list = argv[2];
  const int64_t count = BasicVal(argv[3]);
  const std::vector<std::string> names(argv + 4, argv + argc);

  std::unique_ptr<Clock> clock = MakeSystemClock();
  MemoryLink link;
  MemoryConsole console(*clock);
  TransferSession door(link, console, *clock, SystemCommandInterpreter());
  door.settings.Type = BbsType::kQuickBbs;
  door.settings.NodeNumber = 1;
  door.settings.FilesCounter = "E";
  door.settings.BbsLogPath = "../system.log";  // shared by the nodes
  door.session.RemoteMode = true;
  door.session.ConnectBaud = 38400;
  door.session.CallerName = "JOHN SMITH";
  door.session.LogDate = LogDateText(clock->Now());
  door.session.DailyKLeft = 1000000;
  door.protocol.FilesAllowed = 10;
  AccessibleArea area;
  area.DlPath = UpperAscii(directory);
  area.FilesBbsPath = list;
  area.FreeArea = "N";
  door.areas.Accessible.push_back(area);

  std::chrono::steady_clock::duration longest{};
  try {
    if (count == 0) {
      RewriteListText(door, list, [](ListText) -> std::optional<ListText> { return std::nullopt; });
    }
    for (int64_t i = 0; i < count; ++i) {
      const std::string& name = names[static_cast<size_t>(i) % names.size()];
      door.transfer.SentCount = 1;
      door.transfer.UpdatingNotice = true;
      const auto start = std::chrono::steady_clock::now();
      AccountDownload(door, TransferredFile{area.DlPath + name, "1000", 0});
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
      // Everything the caller would have been shown is of no interest here.
      link.TakeSent();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "download_booker: %s\n", e.what());
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(door.user.UserDownloads));
  std::fprintf(stderr, "download_booker: longest booking %lld ms\n",
               static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
  return 0;
}
