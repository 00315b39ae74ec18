/*
 * Finds a helper program, runs it to its end and words the outcome. RunTool reports through
 * ToolRun: a failure before the process exists leaves `started` false and fills `error`, while a
 * process that ran leaves its result in `status`. The call blocks until the tool ends and sets no
 * time limit.
 */
#include "tools/mvscan/run_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/process.h"
#include "platform/dos/unique_fd.h"

namespace morva {
namespace {

// The regular-file test is needed because access() with X_OK also succeeds for a directory that
// may be searched.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : "";
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string::size_type start = 0;
  while (start <= dirs.size()) {
    std::string::size_type end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty PATH entry means the current directory: "/bin::/usr/bin" yields "/bin", "." and
    // "/usr/bin". The loop's `<=` lets a trailing colon count as such an entry.
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

ToolRun RunTool(const std::vector<std::string>& argv, const std::string& dir, bool captureOutput) {
  ToolRun run;
  UniqueFd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!devNull) {
    run.error = std::strerror(errno);
    return run;
  }
  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (captureOutput) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      run.error = std::strerror(errno);
      return run;
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
  }
  ProcessSpec spec;
  spec.argv = argv;
  spec.in_fd = devNull.Get();
  spec.out_fd = captureOutput ? writeEnd.Get() : 2;
  spec.err_fd = 2;
  spec.dir = dir;
  const pid_t pid = SpawnProcess(spec);
  // Saved before the pipe end is closed, which could change errno.
  const int spawnErrno = errno;
  // Our copy of the write end must go before reading starts; while it is open, read() would never
  // see end of file.
  writeEnd.Reset();
  if (pid < 0) {
    run.error = std::strerror(spawnErrno);
    return run;
  }
  run.started = true;
  if (captureOutput) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(readEnd.Get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      run.output.append(buffer, static_cast<size_t>(got));
      ssize_t done = 0;
      while (done < got) {
        const ssize_t put = write(2, buffer + done, static_cast<size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        // When stderr takes no more, the rest of this chunk is not echoed, but the pipe is still
        // drained so that the tool does not block on it.
        if (put <= 0) break;
        done += put;
      }
    }
  }
  // Waiting comes after the reading: a tool with a full pipe could not exit, and both sides would
  // hang.
  run.status = WaitForExit(pid);
  return run;
}

std::string DescribeRun(const ToolRun& run) {
  if (!run.started) return "could not be started: " + run.error;
  // 137 reads as signal 9; 128 itself is still reported as an exit status.
  if (run.status > 128) return "was ended by signal " + std::to_string(run.status - 128);
  if (run.status < 0) return "ended in an unknown way";
  return "exited with status " + std::to_string(run.status);
}

}  // namespace morva
