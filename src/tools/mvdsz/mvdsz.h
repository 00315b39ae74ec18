#pragma once
// The parts of mvdsz (see mvdsz_main.cpp): the command, running lrzsz and logging, and
// the two directions, send (mvdsz_send.cpp) and receive (mvdsz_receive.cpp).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dsz_log.h"
#include "tools/mvdsz/lrzsz_report.h"

namespace morva::mvdsz {

constexpr int kUsageError = 2;

enum class Protocol { kZmodem, kYmodem, kXmodem };

struct Options {
  bool send = true;
  uint64_t speed = 0;
  Protocol protocol = Protocol::kZmodem;
  std::vector<std::string> rest;  // the transfer argument(s)
};

// Tells the sysop on stderr, as "mvdsz: TEXT".
void Complain(const std::string& text);

// `text` without leading blanks and tabs and trailing blanks, tabs and CRs.
std::string Trim(std::string_view text);

// A termination signal to mvdsz goes on to the lrzsz program being waited for, so that it
// ends its transfer and mvdsz can still log what it did. SIGPIPE is ignored.
void InstallSignalForwarding();

// Runs `args` (no shell) in `dir` ("" for here), stdin and stdout inherited, stderr read
// through a pipe and parsed as it comes. Returns the exit code, 128 + the signal that
// ended it, or 127 when it could not be started.
int RunLrzsz(const std::vector<std::string>& args, const std::string& dir,
             const std::function<void(const LrzszEvent&)>& onEvent);

// The failure letter for files that did not make it: "L" when the line dropped.
char FailureLetter(int status);

// The exit status: 0 when every file made it, else lrzsz's status or 1.
int FinalStatus(bool everyFileMadeIt, int lrzszStatus);

// Appends to the log; a log that cannot be written is reported and remembered.
struct Log {
  std::string path;
  bool ok = true;
  void Append(const std::vector<DszLogRecord>& records);
};

uint32_t BlockSize(Protocol protocol);

int Send(const Options& options, Log& log);
int Receive(const Options& options, Log& log);

}  // namespace morva::mvdsz
