// upload_processor: processes uploads the way a door node does after a transfer, many times
// over, so that an end-to-end test can run several nodes at once against one upload
// directory.
//
//   upload_processor NODE UPLOADDIR FILESBBS COUNT SCANCOMMAND
//
// Writes COUNT files N<NODE>F<i>.ZIP into UPLOADDIR, one at a time, each announced with the
// description "Upload <i> of node <NODE>", and has each processed: scanned with SCANCOMMAND
// (from the node's s.bat in the current directory), listed in FILESBBS (the list of the
// area whose download directory UPLOADDIR is), logged and credited, as the QuickBBS caller
// JOHN SMITH on node NODE. The system log and Uploads.log lie in the current directory.
// Exit code 0 when every upload was processed, 1 with a message otherwise.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "door/transfers/transfer_session.h"
#include "door/transfers/upload_processing.h"
#include "formats/bbs_files.h"
#include "formats/text.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/link/system_command_interpreter.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "support/memory_console.h"
#include "support/memory_link.h"

int main(int argc, char** argv) {
  using namespace morva;
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s NODE UPLOADDIR FILESBBS COUNT SCANCOMMAND\n", argv[0]);
    return 2;
  }
  const int64_t node = BasicVal(argv[1]);
  const std::string directory = WithTrailingBackslash(CanonicalDosPath(argv[2]));
  const std::string list = argv[3];
  const int64_t count = BasicVal(argv[4]);

  std::unique_ptr<Clock> clock = MakeSystemClock();
  MemoryLink link;
  MemoryConsole console(*clock);
  TransferSession door(link, console, *clock, SystemCommandInterpreter());
  DoorSettings& settings = door.settings;
  settings.Type = BbsType::kQuickBbs;
  settings.NodeNumber = node;
  settings.FilesCounter = "E";
  settings.BbsLogPath = "system.log";
  settings.VirusScan = "E";
  settings.ScanCommand = argv[5];
  settings.ConvertCommand = argv[5];
  settings.PrivateUploads = "D";
  settings.UploadDir = UpperAscii(directory);
  SessionValues& s = door.session;
  s.RemoteMode = true;
  s.ConnectBaud = 38400;
  s.CallerName = "JOHN SMITH";
  s.LogDate = LogDateText(clock->Now());
  s.StartDrive = CurrentDosDrive();
  s.StartDir = CurrentDosDirectory();
  door.areas.All.push_back(AllArea{directory, list, "Y"});
  door.transfer.UploadDirectory = settings.UploadDir;

  try {
    for (int64_t i = 1; i <= count; ++i) {
      const std::string name = "N" + NumberText(node) + "F" + NumberText(i) + ".ZIP";
      {
        DosFile file = DosFile::Open(directory + name, OpenMode::kOutput);
        file.Write("upload " + name);
        file.Close();
      }
      door.transfer.UploadNames = {
          UploadName{name, "Upload " + NumberText(i) + " of node " + NumberText(node), false}};
      door.transfer.SentCount = 1;
      ProcessUpload(door, TransferredFile{settings.UploadDir + name, "100", 0});
      link.TakeSent();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upload_processor: %s\n", e.what());
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(door.user.UserUploads));
  return 0;
}
