#include "door/session/external.h"

#include <unistd.h>

#include "door/session/console.h"
#include "door/session/scope_exit.h"
#include "formats/text.h"
#include "platform/dos/batch_runner.h"
#include "platform/dos/dos_system.h"
#include "platform/screen/local_console.h"

namespace morva {

namespace {

// Runs `run` with the caller's line or the local terminal as the program's stdio.
template <typename Run>
int WithCallerIo(Session& door, const Run& run) {
  FlushOutput(door);
  int status;
  if (door.session.RemoteMode) {
    status = run(CommandIo::OnLink(door.link));
  } else {
    door.local.Suspend(LocalConsole::Handover::kConsoleScreen);
    const ScopeExit resume([&door] { door.local.Resume(); });
    status = run(CommandIo::OnTerminal());
  }
  ReturnToStartDirectory(door);
  InitPort(door);
  return status;
}

}  // namespace

BoundCommand WithFileValue(const std::string& configured, const std::string& value,
                           std::string_view suffix) {
  return BindPlaceholder(BoundCommand{configured, {}}, "F$", value, suffix);
}

int RunOnCallerLine(Session& door, const BoundCommand& command) {
  return WithCallerIo(door, [&](const CommandIo& io) {
    return door.interpreter.Run(command.text, io, command.values);
  });
}

int RunBatchOnCallerLine(Session& door, std::string_view batchPath,
                         const std::vector<std::string>& values,
                         const std::vector<size_t>& commandLines) {
  return WithCallerIo(door, [&](const CommandIo& io) {
    return RunBatchFile(door.interpreter, batchPath, io, values, commandLines);
  });
}

int RunDetachedProgram(Session& door, const BoundCommand& command) {
  return RunDetachedProgram(door, command, CommandIo::Detached());
}

int RunDetachedProgram(Session& door, const BoundCommand& command, const CommandIo& io) {
  FlushOutput(door);
  const int status = door.interpreter.Run(command.text, io, command.values);
  ReturnToStartDirectory(door);
  return status;
}

void ReturnToStartDirectory(Session& door) {
  const std::string start = door.session.StartDrive + door.session.StartDir;
  if (!start.empty()) ChangeDirectory(start);
}

std::string NodeWorkFileName(const Session& door, std::string_view stem,
                             std::string_view extension) {
  return std::string(stem) + NumberText(door.settings.NodeNumber) + "-" +
         NumberText(static_cast<int64_t>(getpid())) + "." + std::string(extension);
}

void RunZipViewer(Session& door) {
  const std::string& viewer = door.settings.ZipViewer;
  if (viewer.empty()) return;
  // On the caller's line, or on the door's terminal in a local session, where the
  // terminal's interrupt and quit keys are the viewer's while it runs; then the start
  // directory and the line again.
  RunOnCallerLine(door, BoundCommand{viewer, {}});
}

}  // namespace morva
