#pragma once
// Running the unpackers and the virus scanner: straight from an argv, never through a
// shell, so a file name is only ever an argument. Their standard input is /dev/null (a tool
// that asks a question gets end of file, not the caller's line) and what they print goes to
// our standard error, where the sysop sees it.

#include <string>
#include <vector>

namespace morva {

// The full path of `program` when it is an executable file: a name holding "/" as it is,
// any other name looked up in PATH. Empty when there is none.
std::string FindProgram(const std::string& program);

struct ToolRun {
  bool started = false;  // false: the program could not be started at all
  int status = -1;       // exit code; 128 + signal when a signal ended it
  std::string output;    // its standard output, when asked to capture it
  std::string error;     // why it could not be started
  bool Succeeded() const { return started && status == 0; }
};

// Runs `argv` (argv[0] a program path or name) in `dir` (empty: ours) and waits for it.
// With `captureOutput` its standard output is collected and also copied to our stderr.
ToolRun RunTool(const std::vector<std::string>& argv, const std::string& dir = {},
                bool captureOutput = false);

// "exited with status 3", "was ended by signal 9", "could not be started: ..." for messages.
std::string DescribeRun(const ToolRun& run);

}  // namespace morva
