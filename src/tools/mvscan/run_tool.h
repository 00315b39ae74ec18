#pragma once
// Running the unpackers and the virus scanner: straight from an argv, never through a
// shell, so a file name is only ever an argument. Their standard input is /dev/null and
// each runs in a session of its own without a controlling terminal (a tool that asks a
// question gets end of file, never the sysop's or the caller's terminal); what they print
// goes to our standard error, where the sysop sees it.
//
// Every run is bounded: it ends by a deadline, and may be watched while it runs (the tree
// an unpacker writes into). A run that goes past either, and a run going on when an end
// signal reaches mvscan (CatchEndSignals), has its whole process group killed. A tool also
// dies with mvscan: it gets SIGKILL when mvscan ends, kill -9 included.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morva {

// How a run ended.
enum class RunEnd {
  kNotStarted,   // the program could not be started at all (`error` says why)
  kExited,       // it ended by itself: `status` is its exit code, 128 + signal if killed
  kTimeLimit,    // the deadline came first
  kOverLimit,    // the watch said stop (a size or entry limit)
  kOutputLimit,  // it printed more than was to be captured
  kInterrupted,  // an end signal reached mvscan
};

struct ToolRun {
  RunEnd end = RunEnd::kNotStarted;
  int status = -1;     // exit code; 128 + signal when a signal ended it
  std::string output;  // its standard output, when asked to capture it
  std::string error;   // why it could not be started, or what the watch found
  bool Succeeded() const { return end == RunEnd::kExited && status == 0; }
  // The program ran to its own end and said something was wrong (not a signal, not
  // "cannot execute"): its own verdict on the file.
  bool FailedByItself() const { return end == RunEnd::kExited && status > 0 && status < 126; }
};

struct RunOptions {
  std::string dir;                 // working directory; empty: ours
  int64_t deadlineMs = -1;         // on the monotonic clock (MonotonicMs); -1: none
  bool captureOutput = false;      // collect standard output
  bool echoOutput = true;          // and copy what is collected to our stderr
  size_t outputLimit = 16u << 20;  // more captured output than this ends the run
  int64_t fileSizeLimit = -1;      // RLIMIT_FSIZE for the program; -1: ours
  // Called about every `watchEveryMs` while the program runs; a non-empty answer (why)
  // ends the run as kOverLimit.
  std::function<std::string()> watch;
  int watchEveryMs = 100;
};

// Runs `argv` (argv[0] a program path or name) and waits for it within `options`.
ToolRun RunTool(const std::vector<std::string>& argv, const RunOptions& options = {});

// "exited with status 3", "was ended by signal 9", "ran out of time", ... for messages.
std::string DescribeRun(const ToolRun& run);

}  // namespace morva
