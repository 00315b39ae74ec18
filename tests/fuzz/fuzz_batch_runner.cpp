// The batch runner over any batch file, with an interpreter that only records: nothing
// from the input is ever run. Every line that is not a built-in reaches the interpreter
// once, in order and trimmed; the status returned is the first one the interpreter gave;
// the current directory only ever moves between existing directories of the drives.
//
// Drives A: to Z: all map into the process's scratch directory: C: and D: hold a few
// directories, the others map to directories that do not exist.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/dos/batch_runner.h"
#include "platform/dos/dos_path.h"

using namespace morva;
namespace fs = std::filesystem;

namespace {

class RecordingInterpreter : public CommandInterpreter {
 public:
  using CommandInterpreter::Run;
  // The values are recorded with the command: nothing from the input is ever run.
  int Run(const std::string& command, const CommandIo&,
          const std::vector<std::string>& values) override {
    commands.push_back(command);
    valueLists.push_back(values);
    return static_cast<int>(commands.size() * 7 % 256);
  }
  std::vector<std::string> commands;
  std::vector<std::vector<std::string>> valueLists;
};

const std::string& Drives() {
  static const std::string root = [] {
    const std::string dir = morva::fuzz::ScratchDir() + "/drives";
    for (const char* sub : {"C/BBS/FILES", "C/UPLOADS", "C/Mixed Case", "D/SCAN"}) {
      fs::create_directories(dir + "/" + sub);
    }
    DriveMap drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter) drives.Set(letter, dir + "/" + letter);
    SetDriveMap(drives);
    return dir;
  }();
  return root;
}

std::string TrimmedCommand(std::string_view line) {
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  line = trim(line);
  if (!line.empty() && line.front() == '@') line = trim(line.substr(1));
  return std::string(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string& drives = Drives();
  const std::string path = morva::fuzz::ScratchFile(bytes, "dl.bat");
  // The fuzzer's own paths (corpus, artifacts) may be relative: its directory is put back.
  const fs::path saved = fs::current_path();
  fs::current_path(drives + "/C/BBS");
  ForgetDirectoryIndexes();

  RecordingInterpreter interpreter;
  const std::vector<std::string> values = {"$(touch X)", "a b"};
  const int status = RunBatchFile(interpreter, path, CommandIo::Detached(), values);
  FUZZ_CHECK(status == (interpreter.commands.empty() ? 0 : 7));
  // Every command gets the values beside its text, unchanged.
  for (const std::vector<std::string>& got : interpreter.valueLists) FUZZ_CHECK(got == values);

  // Every command is a line of the file as written, trimmed, never a piece of one.
  const std::vector<std::string> lines =
      morva::fuzz::SplitLines(bytes.substr(0, bytes.find('\x1a')));
  size_t next = 0;
  for (const std::string& command : interpreter.commands) {
    FUZZ_CHECK(!command.empty());
    FUZZ_CHECK(command.find('\n') == std::string::npos);
    while (next < lines.size() && TrimmedCommand(lines[next]) != command) ++next;
    FUZZ_CHECK(next < lines.size());
    ++next;
  }
  FUZZ_CHECK(interpreter.commands.size() <= lines.size());

  // The directory is one of the drives' own.
  const std::string cwd = fs::current_path().string();
  FUZZ_CHECK(cwd.compare(0, drives.size() + 1, drives + "/") == 0);
  fs::current_path(saved);
  return 0;
}
