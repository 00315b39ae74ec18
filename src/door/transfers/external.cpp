/*
 * Runs outside programs for the door, either on the caller's line or local terminal or detached
 * from both, and puts the door's own state back afterwards. The two caller-line runners share
 * WithCallerIo; they and the detached one take their interpreter from DoorInterpreter and go back
 * to the start directory. The remaining functions build the file names and arguments for such work
 * and open files that another node may hold.
 */
#include "door/transfers/external.h"

#include <unistd.h>

#include "door/session/console.h"
#include "formats/text.h"
#include "platform/dos/batch_runner.h"
#include "platform/dos/clock.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/link/system_command_interpreter.h"
#include "platform/screen/local_console.h"

namespace morva {

namespace {

constexpr int64_t kShareRetryMs = 50;

// Runs `run` with the caller's line or the local terminal as the program's stdio.
template <typename Run>
int WithCallerIo(Door& door, const Run& run) {
  FlushOutput(door);
  int status;
  if (door.session.RemoteMode) {
    status = run(CommandIo::OnLink(door.link));
  } else {
    // The program has the terminal meanwhile. The catch resumes the console even when the run
    // throws, before the exception goes on.
    door.local.Suspend();
    try {
      status = run(CommandIo::OnTerminal());
    } catch (...) {
      door.local.Resume();
      throw;
    }
    door.local.Resume();
  }
  ReturnToStartDirectory(door);
  InitPort(door);
  return status;
}

}  // namespace

CommandInterpreter& DoorInterpreter(Door& door) {
  return door.transfer.Interpreter != nullptr ? *door.transfer.Interpreter
                                              : SystemCommandInterpreter();
}

int RunOnCallerLine(Door& door, const std::string& command) {
  return WithCallerIo(door,
                      [&](const CommandIo& io) { return DoorInterpreter(door).Run(command, io); });
}

int RunBatchOnCallerLine(Door& door, std::string_view batchPath) {
  return WithCallerIo(door, [&](const CommandIo& io) {
    return RunBatchFile(DoorInterpreter(door), batchPath, io);
  });
}

// Neither the line nor the console is handed over, so only the directory is restored and InitPort
// is not called.
int RunDetachedProgram(Door& door, const std::string& command) {
  FlushOutput(door);
  const int status = DoorInterpreter(door).Run(command, CommandIo::Detached());
  ReturnToStartDirectory(door);
  return status;
}

void ReturnToStartDirectory(Door& door) {
  const std::string start = door.session.StartDrive + door.session.StartDir;
  if (!start.empty()) ChangeDirectory(start);
}

// Node 2 in process 4711 gets "dl2-4711.bat". The dash keeps node 1, process 23 apart from node
// 12, process 3.
std::string NodeWorkFileName(const Door& door, std::string_view stem, std::string_view extension) {
  return std::string(stem) + NumberText(door.settings.NodeNumber) + "-" +
         NumberText(static_cast<int64_t>(getpid())) + "." + std::string(extension);
}

std::string DownloadBatchName(const Door& door) {
  return NodeWorkFileName(door, "dl", "bat");
}

std::string TapeRestoreListName(const Door& door) {
  return NodeWorkFileName(door, "temp", "lst");
}

std::string HostTransferArgument(std::string_view argument) {
  if (!argument.empty() && argument.front() == '@') {
    return "@" + HostPath(RightTrim(argument.substr(1)));
  }
  return HostPath(RightTrim(argument));
}

DosFile OpenWhenFree(Door& door, std::string_view dosPath, OpenMode mode, ShareMode share,
                     uint32_t recordLength, int64_t waitMs) {
  int64_t waited = 0;
  for (;;) {
    try {
      return DosFile::Open(dosPath, mode, share, recordLength);
    } catch (const DosError& e) {
      // Only a held file is worth another try; other errors, and opens with ShareMode::kNone, fail
      // at once. With a waitMs of 1000 there are up to 21 attempts, the last after 1000 ms of
      // sleep.
      if (e.number() != kPermissionDenied || share == ShareMode::kNone || waited >= waitMs) throw;
    }
    door.clock.Sleep(kShareRetryMs);
    waited += kShareRetryMs;
  }
}

}  // namespace morva
