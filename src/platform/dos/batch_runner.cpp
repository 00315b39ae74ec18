/*
 * Runs a batch file line by line: it handles remarks, echo, drive changes and directory changes
 * itself and hands other lines to the command interpreter. RunBatchFile reads the whole file
 * before it runs the first line, and one Drives object remembers the directories of the drives
 * from line to line. Lines listed in commandLines skip the built-in handling. The result is the
 * exit status of the first command handed to the interpreter, or 0 when there was none.
 */
#include "platform/dos/batch_runner.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The argument of a built-in command written as `name` at the start of `line` (any case),
// when the line is that command: the name is followed by the end, a blank or one of
// `joiners` (DOS reads "cd\dir" and "cd.." as cd with an argument).
std::optional<std::string_view> BuiltInArgument(std::string_view line, std::string_view name,
                                                std::string_view joiners) {
  // `name` has to be in lower case, since just the line is lowered for the comparison.
  if (line.size() < name.size() || LowerAscii(line.substr(0, name.size())) != name) {
    return std::nullopt;
  }
  if (line.size() == name.size()) return std::string_view();
  const char next = line[name.size()];
  if (next == ' ' || next == '\t') return TrimBlanks(line.substr(name.size()));
  // The joiner stays part of the argument: "cd\dir" gives "\dir" and "cd.." gives "..", while
  // "cdrom" is no match and ends up as a command.
  if (joiners.find(next) != std::string_view::npos) return line.substr(name.size());
  return std::nullopt;
}

// The drive letters and their current directories for one run of a batch file.
class Drives {
 public:
  Drives() : current_(UpperAscii(CurrentDosDrive()[0])) {}

  void ChangeDrive(char letter) {
    letter = UpperAscii(letter);
    if (letter == current_) return;
    // Read before the change, because afterwards the old drive's directory is no longer the
    // current one. It is stored once the change has succeeded, so a refused drive leaves the map
    // alone.
    const std::string here = CurrentDosDirectory();
    const auto known = dirs_.find(letter);
    const std::string target = known == dirs_.end() ? std::string("\\") : known->second;
    try {
      ChangeDirectory(std::string(1, letter) + ":" + target);
    } catch (const DosError&) {
      return;  // an unknown drive is refused and the current drive stays as it was
    }
    dirs_[current_] = here;
    current_ = letter;
  }

  void ChangeDir(std::string_view argument) {
    if (argument.empty()) return;
    if (argument.size() >= 2 && IsLetter(argument[0]) && argument[1] == ':') {
      const char letter = UpperAscii(argument[0]);
      if (letter != current_) {
        // Another drive's directory is set without going there.
        std::string rest(argument.substr(2));
        if (rest.empty()) return;
        if (rest[0] != '\\' && rest[0] != '/') {
          const auto known = dirs_.find(letter);
          rest = (known == dirs_.end() ? std::string("\\") : known->second) + "\\" + rest;
        }
        const std::string full = std::string(1, letter) + ":" + rest;
        // After "cd d:\games" on drive C, a later "d:" goes to \games. A directory that does not
        // exist leaves the remembered one in place.
        if (DirectoryExists(full)) dirs_[letter] = rest;
        return;
      }
      Change(argument);
      return;
    }
    if (argument[0] == '\\' || argument[0] == '/') {
      Change(std::string(1, current_) + ":" + std::string(argument));
    } else {
      Change(argument);
    }
  }

 private:
  static void Change(std::string_view path) {
    if (!DirectoryExists(path)) return;  // "Invalid directory"
    try {
      ChangeDirectory(path);
    } catch (const DosError&) {
    }
  }

  char current_;
  // The entry of the current drive may be out of date; ChangeDrive overwrites it on leaving that
  // drive, before it is read again.
  std::map<char, std::string> dirs_;
};

}  // namespace

int RunBatchFile(CommandInterpreter& interpreter, std::string_view dosPath, const CommandIo& io,
                 const std::vector<std::string>& values, const std::vector<size_t>& commandLines) {
  std::vector<std::string> lines;
  {
    DosFile file = DosFile::Open(dosPath, OpenMode::kInput);
    std::string line;
    while (file.ReadLine(line)) lines.push_back(line);
    file.Close();
  }

  std::optional<int> firstExit;
  Drives drives;
  for (size_t number = 1; number <= lines.size(); ++number) {
    const std::string& raw = lines[number - 1];
    // Line numbers start at 1 and count blank lines and remarks too. A listed line goes to the
    // interpreter as it stands, with its outer blanks and any "@".
    if (std::find(commandLines.begin(), commandLines.end(), number) != commandLines.end()) {
      const int status = interpreter.Run(raw, io, values);
      if (!firstExit) firstExit = status;
      continue;
    }
    std::string_view line = TrimBlanks(raw);
    if (!line.empty() && line.front() == '@') line = TrimBlanks(line.substr(1));
    if (line.empty()) continue;
    // A bare "rem" gives an empty argument, but the optional still holds a value, so the line is
    // skipped.
    if (BuiltInArgument(line, "rem", "")) continue;
    if (BuiltInArgument(line, "echo", ".")) continue;
    if (line.size() == 2 && IsLetter(line[0]) && line[1] == ':') {
      drives.ChangeDrive(line[0]);
      continue;
    }
    if (const auto argument = BuiltInArgument(line, "chdir", "\\/.")) {
      drives.ChangeDir(*argument);
      continue;
    }
    if (const auto argument = BuiltInArgument(line, "cd", "\\/.")) {
      drives.ChangeDir(*argument);
      continue;
    }
    const int status = interpreter.Run(std::string(line), io, values);
    // A status of 0 also counts as the first one, since the optional tells it from "none yet";
    // later failures do not change the result.
    if (!firstExit) firstExit = status;
  }
  return firstExit.value_or(0);
}

}  // namespace morva
