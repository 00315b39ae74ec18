// The caller at the far end of a door's two pipes, quick to answer, for bench/caller_rows.py:
// starts the program after "--" on pipes, takes it through its menus (wait for a text, type
// keys), then types the timed answer and reads to the end text, answering every page
// prompt at once; prints the seconds from the answer to the end text, the bytes read and
// the prompts answered. The door is then hung up on (its input closed) and waited for.
//
//   bench_caller [--step WAIT KEYS]... --timed WAIT KEYS --end TEXT
//                [--prompt TEXT KEYS]... -- PROGRAM ARG...
//   bench_caller --round-trip COUNT
//
// KEYS take "\r" for a carriage return. With --round-trip, the floor under every page
// prompt: a byte sent to a child on one pipe and its answer read from another, each side
// waiting in poll() as the door and this caller do; prints the median microseconds of
// COUNT such round trips.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"

namespace {

std::string Keys(std::string text) {
  for (size_t at = text.find("\\r"); at != std::string::npos; at = text.find("\\r", at + 1)) {
    text.replace(at, 2, "\r");
  }
  return text;
}

struct Line {
  int in = -1;
  int out = -1;
  std::string tail;
  size_t bytes = 0;
  size_t answered = 0;

  void Type(const std::string& keys) const {
    if (write(in, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::exit(1);
  }

  // Reads up to `end`, answering `prompts` that come before it.
  void Until(const std::string& end,
             const std::vector<std::pair<std::string, std::string>>& prompts) {
    char buffer[1 << 16];
    for (;;) {
      size_t first = std::string::npos;
      const std::pair<std::string, std::string>* answer = nullptr;
      for (const auto& prompt : prompts) {
        const size_t at = tail.find(prompt.first);
        if (at < first) {
          first = at;
          answer = &prompt;
        }
      }
      const size_t atEnd = tail.find(end);
      if (answer != nullptr && first < atEnd) {
        Type(answer->second);
        ++answered;
        tail.erase(0, first + answer->first.size());
        continue;
      }
      if (atEnd != std::string::npos) {
        tail.erase(0, atEnd + end.size());
        return;
      }
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 120000) <= 0) {
        std::fprintf(stderr, "bench_caller: no \"%s\" from the door\n", end.c_str());
        std::exit(1);
      }
      const ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) {
        std::fprintf(stderr, "bench_caller: the door ended before \"%s\"\n", end.c_str());
        std::exit(1);
      }
      bytes += static_cast<size_t>(n);
      if (tail.size() > 128) tail.erase(0, tail.size() - 128);
      tail.append(buffer, static_cast<size_t>(n));
    }
  }
};

// The --round-trip mode (see the top).
int RoundTrips(int count) {
  int toChild[2];
  int fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 1;
  const pid_t pid = fork();
  if (pid < 0) return 1;
  char byte = 'x';
  if (pid == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    for (;;) {
      pollfd p{toChild[0], POLLIN, 0};
      if (poll(&p, 1, -1) <= 0 || read(toChild[0], &byte, 1) != 1) _exit(0);
      if (write(fromChild[1], &byte, 1) != 1) _exit(1);
    }
  }
  close(toChild[0]);
  close(fromChild[1]);
  std::vector<double> micros;
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    pollfd p{fromChild[0], POLLIN, 0};
    if (write(toChild[1], &byte, 1) != 1 || poll(&p, 1, 10000) <= 0 ||
        read(fromChild[0], &byte, 1) != 1) {
      return 1;
    }
    micros.push_back(morva::bench::SecondsSince(start) * 1e6);
  }
  close(toChild[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("%.1f\n", morva::bench::Median(micros));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--round-trip") return RoundTrips(std::atoi(argv[2]));
  std::vector<std::pair<std::string, std::string>> steps, prompts;
  std::pair<std::string, std::string> timed;
  std::string end;
  std::vector<std::string> program;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      program.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--end" && i + 1 < argc) {
      end = argv[++i];
    } else if (i + 2 < argc && (arg == "--step" || arg == "--timed" || arg == "--prompt")) {
      std::pair<std::string, std::string> pair{argv[i + 1], Keys(argv[i + 2])};
      i += 2;
      if (arg == "--step") steps.push_back(pair);
      if (arg == "--prompt") prompts.push_back(pair);
      if (arg == "--timed") timed = pair;
    } else {
      std::fprintf(stderr, "bench_caller: bad argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (program.empty() || end.empty() || timed.first.empty()) return 2;
  signal(SIGPIPE, SIG_IGN);
  const morva::bench::PipedChild child = morva::bench::SpawnOnPipes(program);
  Line line{child.input, child.output, {}, 0};
  for (const auto& step : steps) {
    line.Until(step.first, {});
    line.Type(step.second);
  }
  line.Until(timed.first, {});
  const auto start = std::chrono::steady_clock::now();
  line.Type(timed.second);
  line.Until(end, prompts);
  const double seconds = morva::bench::SecondsSince(start);
  const size_t bytes = line.bytes;
  close(child.input);
  // A door that does not leave within a minute of the hang-up is ended.
  char buffer[1 << 16];
  for (;;) {
    pollfd p{child.output, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) {
      kill(child.pid, SIGKILL);
      break;
    }
    if (read(child.output, buffer, sizeof buffer) <= 0) break;
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  std::printf("%.6f %zu %zu\n", seconds, bytes, line.answered);
  return 0;
}
