#pragma once
// What the benchmarks share: the door of a remote session on a given line, a child process
// on two pipes, and the median of a run's figures.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "door/app/door.h"
#include "platform/link/link.h"
#include "platform/link/system_command_interpreter.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/screen/curses_console.h"

namespace morva::bench {

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A remote session's door on `line` (initialised here), with a headless console and the
// system clock: the caller connected at `baud`, with `minutes` of time, starting now.
struct RemoteDoor {
  RemoteDoor(std::unique_ptr<Link> line, int64_t baud, int64_t minutes)
      : link(std::move(line)),
        console(MakeHeadlessConsole()),
        clock(MakeSystemClock()),
        door(*link, *console, *clock, SystemCommandInterpreter()) {
    link->Initialise();
    door.session.RemoteMode = true;
    door.session.ConnectBaud = baud;
    door.session.TimeAllowed = minutes;
    door.session.StartMinute = static_cast<int64_t>(clock->SecondsSinceMidnight() + 0.5) / 60;
  }
  std::unique_ptr<Link> link;
  std::unique_ptr<LocalConsole> console;
  std::unique_ptr<Clock> clock;
  Door door;
};

// A child started with its standard input and output on pipes of this process: `input`
// writes to it, `output` reads what it writes. Exits when it cannot be started.
struct PipedChild {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  std::chrono::steady_clock::time_point started;
};

inline PipedChild SpawnOnPipes(const std::vector<std::string>& argv) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  PipedChild child;
  child.started = std::chrono::steady_clock::now();
  ProcessSpec spec;
  spec.argv = argv;
  spec.in_fd = in[0];
  spec.out_fd = out[1];
  child.pid = SpawnProcess(spec);
  if (child.pid < 0) std::exit(1);
  close(in[0]);
  close(out[1]);
  child.input = in[1];
  child.output = out[0];
  return child;
}

}  // namespace morva::bench
