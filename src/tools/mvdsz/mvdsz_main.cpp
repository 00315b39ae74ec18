// mvdsz: a protocol driver for the door that writes a DSZ result log, built on lrzsz.
//
//   mvdsz send SPEED [zmodem|ymodem|xmodem] PATH|@LIST
//   mvdsz receive SPEED [zmodem|ymodem|xmodem] [NAME]
//
// The door runs it as a protocol command (SPEED is what the door put for "B$") with the
// caller's line as stdin and stdout, and reads the log named by DSZLOG afterwards. lrzsz
// moves the data; mvdsz starts it (no shell: names are data), follows its reports on
// stderr and appends one log line per file: a sent or received letter for each file that
// really made it, a failure letter for the others.
//
// send: PATH is one file; "@LIST" names a list file of one path per line. sz sends the
//   files over stdin/stdout. XMODEM carries one file: the first one goes, the rest fail.
// receive: rz receives into a fresh private directory inside the current directory, with
//   -p -R -R; each completed file whose name is a plain DOS 8.3 name not yet present here
//   (in any letter case) is moved into the current directory, with the permissions a new
//   file gets here. Everything else is refused, logged as failed, and deleted. rz alone is
//   not enough: it creates the directories a received name asks for, writes anywhere with
//   -U, keeps the sender's permission bits (set-user-ID included), and lets a resuming
//   sender overwrite existing files. XMODEM carries no name: NAME is the one to give it.
//
// Exit status: 0 when every file made it; otherwise lrzsz's status when it failed (128 for
// a cancelled transfer, 128 + signal when the line dropped), else 1; 2 for a bad command.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"
#include "platform/os/program_texts.h"
#include "tools/mvdsz/mvdsz.h"

namespace {

using namespace morva;
using namespace morva::mvdsz;

const char kUsage[] =
    "Usage: mvdsz send SPEED [zmodem|ymodem|xmodem] PATH|@LIST\n"
    "       mvdsz receive SPEED [zmodem|ymodem|xmodem] [NAME]\n"
    "       mvdsz --help | --version\n"
    "The results go to the file named by DSZLOG, one line per file.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kUsageError;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  if (argc < 3) return false;
  const std::string mode = LowerAscii(argv[1]);
  if (mode == "send") {
    options.send = true;
  } else if (mode == "receive") {
    options.send = false;
  } else {
    return false;
  }
  const std::string speed = argv[2];
  if (speed.empty() || speed.size() > 10 || speed.find_first_not_of("0123456789") != speed.npos) {
    return false;
  }
  options.speed = std::stoull(speed);
  int next = 3;
  if (next < argc) {
    const std::string word = LowerAscii(argv[next]);
    if (word == "zmodem" || word == "ymodem" || word == "xmodem") {
      options.protocol = word == "zmodem"   ? Protocol::kZmodem
                         : word == "ymodem" ? Protocol::kYmodem
                                            : Protocol::kXmodem;
      ++next;
    }
  }
  for (; next < argc; ++next) {
    std::string arg = Trim(argv[next]);
    if (!arg.empty()) options.rest.push_back(std::move(arg));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  morva::SetDriveMap(morva::DriveMapFromEnvironment());  // the drives, read once
  if (argc == 2) {
    const StandardOption option = StandardOptionOf(argv[1]);
    if (option != StandardOption::kNone) {
      return ShowStandardOption(
          option, "mvdsz",
          std::string(kUsage) +
              "Sends or receives files over standard input and output with lrzsz (sz, rz),\n"
              "for the door's protocol commands. Exit code 0 when every file made it,\n"
              "lrzsz's code or 1 when not, 2 for a bad command line. See mvdsz(1).\n");
    }
  }
  Options options;
  if (!ParseOptions(argc, argv, options)) return Usage();
  if (options.send && options.rest.empty()) return Usage();
  Log log{GetEnvironment("DSZLOG")};
  if (log.path.empty()) {
    Complain("DSZLOG is not set: it names the result log the door reads");
    return kUsageError;
  }
  // A transfer whose results cannot be recorded is not started: the door would not know
  // what the caller got.
  try {
    DosFile::Open(log.path, OpenMode::kAppend).Close();
  } catch (const DosError& e) {
    Complain(std::string("cannot write the result log: ") + e.what());
    return 1;
  }
  // lrzsz's reports are read as text: they must be in its own (English) words.
  setenv("LC_ALL", "C", 1);
  unsetenv("LANGUAGE");
  InstallSignalForwarding();
  try {
    return options.send ? Send(options, log) : Receive(options, log);
  } catch (const DosError& e) {
    Complain(e.what());
    return 1;
  }
}
