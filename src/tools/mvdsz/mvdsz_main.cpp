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

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "formats/dsz_log.h"
#include "platform/dos/ascii.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/process.h"
#include "platform/dos/unique_fd.h"
#include "tools/mvdsz/lrzsz_report.h"

namespace {

using namespace morva;

constexpr int kUsageError = 2;

enum class Protocol { kZmodem, kYmodem, kXmodem };

struct Options {
  bool send = true;
  uint64_t speed = 0;
  Protocol protocol = Protocol::kZmodem;
  std::vector<std::string> rest;  // the transfer argument(s)
};

void Complain(const std::string& text) {
  std::fprintf(stderr, "mvdsz: %s\n", text.c_str());
}

const char kUsage[] =
    "usage: mvdsz send SPEED [zmodem|ymodem|xmodem] PATH|@LIST\n"
    "       mvdsz receive SPEED [zmodem|ymodem|xmodem] [NAME]\n"
    "       mvdsz --help | --version\n"
    "The results go to the file named by DSZLOG, one line per file.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kUsageError;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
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

// ---- Running sz or rz ----------------------------------------------------------------

// The child being waited for; a termination signal to mvdsz goes on to it, so that it
// ends its transfer and mvdsz can still log what it did.
volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gPendingSignal = 0;  // one that came before the child was there

void ForwardSignal(int sig) {
  if (gChild > 0) {
    kill(static_cast<pid_t>(gChild), sig);
  } else {
    gPendingSignal = sig;
  }
}

void InstallSignalForwarding() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // keep what our parent asked for
    struct sigaction forward {};
    forward.sa_handler = ForwardSignal;
    sigemptyset(&forward.sa_mask);
    sigaction(sig, &forward, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);  // echoing lrzsz's reports must not end us
}

// lrzsz's progress reports are echoed to our stderr, as running it directly would show
// them, unless our stderr is the caller's line itself: there they would break the protocol.
bool StderrIsSeparate() {
  struct stat err, in, out;
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  auto same = [&](int fd, struct stat& st) {
    return fstat(fd, &st) == 0 && st.st_dev == err.st_dev && st.st_ino == err.st_ino;
  };
  return !same(STDIN_FILENO, in) && !same(STDOUT_FILENO, out);
}

// Runs `args` (no shell) in `dir` ("" for here), stdin and stdout inherited, stderr read
// through a pipe and parsed as it comes. Returns the exit code, 128 + the signal that
// ended it, or 127 when it could not be started.
int RunLrzsz(const std::vector<std::string>& args, const std::string& dir,
             const std::function<void(const LrzszEvent&)>& onEvent) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    Complain(std::string("cannot make a pipe: ") + std::strerror(errno));
    return 127;
  }
  const UniqueFd reports(pipeFds[0]);
  UniqueFd reportsEnd(pipeFds[1]);
  ProcessSpec spec;
  spec.argv = args;
  spec.err_fd = pipeFds[1];
  spec.dir = dir;
  const pid_t pid = SpawnProcess(spec);
  if (pid < 0) {
    Complain("cannot run " + args[0] + ": " + std::strerror(errno));
    return 127;
  }
  gChild = pid;
  if (gPendingSignal != 0) kill(pid, gPendingSignal);
  reportsEnd.Reset();

  const bool echo = StderrIsSeparate();
  LrzszReportParser parser;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(reports.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view bytes(buffer, static_cast<size_t>(n));
    if (echo && write(STDERR_FILENO, bytes.data(), bytes.size()) < 0) {
      // our stderr is gone; the transfer goes on
    }
    for (const LrzszEvent& event : parser.Feed(bytes)) onEvent(event);
  }
  for (const LrzszEvent& event : parser.Finish()) onEvent(event);

  const int status = WaitForExit(pid);
  gChild = 0;
  return status < 0 ? 1 : status;
}

// The failure letter for files that did not make it: "L" when the line dropped.
char FailureLetter(int status) {
  return status == 128 + SIGPIPE || status == 128 + SIGHUP ? kDszCarrierLost : kDszError;
}

int FinalStatus(bool everyFileMadeIt, int lrzszStatus) {
  if (everyFileMadeIt && lrzszStatus == 0) return 0;
  return lrzszStatus != 0 ? lrzszStatus : 1;
}

// Appends to the log; a log that cannot be written is reported and remembered.
struct Log {
  std::string path;
  bool ok = true;
  void Append(const std::vector<DszLogRecord>& records) {
    try {
      AppendDszLog(path, records);
    } catch (const DosError& e) {
      Complain(std::string("cannot write the result log: ") + e.what());
      ok = false;
    }
  }
};

uint32_t BlockSize(Protocol protocol) {
  return protocol == Protocol::kXmodem ? 128 : 1024;
}

// ---- send -------------------------------------------------------------------------------

struct SendFile {
  std::string host;
  uint64_t size = 0;
};

// The paths of the transfer argument: one path, or "@" and a list file of one per line.
std::vector<std::string> TransferPaths(const std::vector<std::string>& args, bool& listOk) {
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    if (arg[0] != '@') {
      paths.push_back(arg);
      continue;
    }
    try {
      DosFile list = DosFile::Open(arg.substr(1), OpenMode::kInput);
      std::string line;
      while (list.ReadLine(line)) {
        std::string path = Trim(line);
        if (!path.empty()) paths.push_back(std::move(path));
      }
    } catch (const DosError& e) {
      Complain(std::string("cannot read the list ") + arg.substr(1) + ": " + e.what());
      listOk = false;
    }
  }
  return paths;
}

int Send(const Options& options, Log& log) {
  bool listOk = true;
  const std::vector<std::string> paths = TransferPaths(options.rest, listOk);
  const uint32_t blockSize = BlockSize(options.protocol);
  auto record = [&](char letter, const std::string& host, uint64_t size) {
    DszLogRecord r;
    r.letter = letter;
    r.size = size;
    r.bps = options.speed;
    r.blockSize = blockSize;
    r.path = DszLogPathFor(host);
    return r;
  };

  std::vector<SendFile> files;
  std::vector<DszLogRecord> refused;
  for (const std::string& path : paths) {
    const std::string host = HostPath(path);
    try {
      if (DirectoryExists(host)) throw DosError(kPathFileAccessError, "a directory");
      DosFile file = DosFile::Open(host, OpenMode::kInput);
      files.push_back(SendFile{host, file.Length()});
    } catch (const DosError& e) {
      Complain(std::string("cannot send ") + host + ": " + e.what());
      refused.push_back(record(kDszError, host, 0));
    }
  }
  if (options.protocol == Protocol::kXmodem && files.size() > 1) {
    Complain("XMODEM carries one file; only " + files[0].host + " is sent");
    for (size_t i = 1; i < files.size(); ++i) {
      refused.push_back(record(kDszError, files[i].host, files[i].size));
    }
    files.resize(1);
  }
  log.Append(refused);
  if (files.empty()) {
    Complain("nothing to send");
    return 1;
  }

  // The verbosity is given, not left to lrzsz: on its own it reports on a socket or a
  // terminal but stays silent when its line is a pipe.
  std::vector<std::string> args{"sz", "-vv"};
  if (options.protocol == Protocol::kYmodem) args.push_back("--ymodem");
  if (options.protocol == Protocol::kXmodem) args.push_back("--xmodem");
  args.push_back("--");  // a file name is never an option
  std::vector<std::string> hosts;
  for (const SendFile& f : files) hosts.push_back(f.host);
  args.insert(args.end(), hosts.begin(), hosts.end());

  const char sentLetter = options.protocol == Protocol::kZmodem   ? kDszZmodemSent
                          : options.protocol == Protocol::kYmodem ? kDszYmodemSent
                                                                  : kDszXmodemSent;
  SzTracker tracker(hosts);
  size_t sent = 0;
  // Each file is logged as soon as sz settles it, so that what reached the caller is on
  // record even if mvdsz is stopped before the batch ends.
  const int status = RunLrzsz(args, "", [&](const LrzszEvent& event) {
    std::vector<DszLogRecord> records;
    for (const SendOutcome& outcome : tracker.Apply(event)) {
      const SendFile& f = files[outcome.index];
      DszLogRecord r = record(outcome.sent ? sentLetter : kDszError, f.host, f.size);
      r.cps = outcome.cps;
      r.errors = outcome.errors;
      records.push_back(r);
      if (outcome.sent) ++sent;
    }
    log.Append(records);
  });
  std::vector<DszLogRecord> records;
  for (size_t index : tracker.Unsettled()) {
    records.push_back(record(FailureLetter(status), files[index].host, files[index].size));
  }
  log.Append(records);
  return FinalStatus(sent == paths.size() && listOk && log.ok, status);
}

// ---- receive ----------------------------------------------------------------------------
// The private directory holds names the sender chose, byte for byte. It is handled with
// host calls on the raw names: the DOS path mapping would read a "\" or ".." in such a
// name as a path and reach outside the directory.

class WorkDirectory {
 public:
  // Creates a private directory (mode 0700) inside `parent`; false when it cannot.
  bool Create(const std::string& parent) {
    std::string name = parent + "/.mvdsz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return false;
    path_ = name;
    return true;
  }
  const std::string& Path() const { return path_; }

  // The size of the regular file `name` holds, or -1.
  int64_t RegularFileSize(const std::string& name) const {
    struct stat st;
    if (fstatat(AT_FDCWD, (path_ + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  }

  // Gives `name` the permissions of a new file (0666 less the umask), dropping whatever
  // the sender's header asked for.
  bool ResetMode(const std::string& name, mode_t umaskBits) const {
    return chmod((path_ + "/" + name).c_str(), 0666 & ~umaskBits) == 0;
  }

  // The names still in the directory.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* dir = opendir(path_.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }

  // Deletes what is left and the directory itself; reports what it could not.
  void Remove() const {
    for (const std::string& name : Names()) {
      const std::string path = path_ + "/" + name;
      if (unlink(path.c_str()) != 0 && rmdir(path.c_str()) != 0) {
        Complain("cannot delete " + path + ": " + std::strerror(errno));
      }
    }
    if (rmdir(path_.c_str()) != 0) {
      Complain("cannot delete " + path_ + ": " + std::strerror(errno));
    }
  }

 private:
  std::string path_;
};

// Why a received `name` may not go into `here`, or "" when it may.
std::string RefusalReason(const std::string& name, const std::string& here,
                          const std::set<std::string>& placed) {
  if (name.find('/') != name.npos || !IsValidDosName(name)) return "not a plain DOS 8.3 name";
  ForgetDirectoryIndexes();  // see files another node placed a moment ago
  if (placed.count(UpperAscii(name)) != 0 || FileExists(here + "/" + name) ||
      DirectoryExists(here + "/" + name)) {
    return "a file of that name is already there";
  }
  return "";
}

int Receive(const Options& options, Log& log) {
  const std::string here = CurrentHostDirectory();
  const mode_t umaskBits = umask(0);
  umask(umaskBits);
  const uint32_t blockSize = BlockSize(options.protocol);
  const char receivedLetter = options.protocol == Protocol::kZmodem   ? kDszZmodemReceived
                              : options.protocol == Protocol::kYmodem ? kDszYmodemReceived
                                                                      : kDszXmodemReceived;
  auto failed = [&](char letter, const ReceiveReport& report) {
    DszLogRecord r;
    r.letter = letter;
    r.size = report.bytes;
    r.bps = options.speed;
    r.cps = report.cps;
    r.errors = report.errors;
    r.blockSize = blockSize;
    r.path = DszLogPathFor(report.name);
    return r;
  };

  std::string xmodemName;
  if (options.protocol == Protocol::kXmodem) {
    if (options.rest.empty()) {
      Complain("XMODEM carries no file name: give the name to receive it under");
      return kUsageError;
    }
    xmodemName = options.rest[0];
    const std::string reason = RefusalReason(xmodemName, here, {});
    if (!reason.empty()) {
      Complain(xmodemName + " refused: " + reason);
      log.Append({failed(kDszError, ReceiveReport{xmodemName})});
      return 1;
    }
  }

  WorkDirectory work;
  if (!work.Create(here)) {
    Complain("cannot make a work directory in " + here + ": " + std::strerror(errno));
    return 1;
  }
  // rz needs one level more than sz to report its byte counts on a pipe (see Send).
  std::vector<std::string> args{"rz", "-vvv", "-p", "-R", "-R"};
  if (options.protocol == Protocol::kYmodem) args.push_back("--ymodem");
  if (options.protocol == Protocol::kXmodem) {
    args.insert(args.end(), {"--xmodem", "--", xmodemName});
  }
  std::vector<LrzszEvent> events;
  const int status =
      RunLrzsz(args, work.Path(), [&](const LrzszEvent& event) { events.push_back(event); });

  std::vector<ReceiveReport> reports = SummariseRz(events, xmodemName);
  std::set<std::string> reported;
  for (const ReceiveReport& report : reports) reported.insert(report.name);
  for (const std::string& name : work.Names()) {
    if (reported.count(name) == 0) reports.push_back(ReceiveReport{name});  // never reported
  }

  std::vector<DszLogRecord> records;
  std::set<std::string> placed;  // upper-cased names moved in by this run
  size_t received = 0;
  for (const ReceiveReport& report : reports) {
    if (!report.done) {
      records.push_back(failed(FailureLetter(status), report));
      continue;
    }
    std::string reason = RefusalReason(report.name, here, placed);
    const int64_t size = reason.empty() ? work.RegularFileSize(report.name) : -1;
    if (reason.empty() && size < 0) reason = "rz did not write it";
    if (reason.empty() && !work.ResetMode(report.name, umaskBits)) {
      reason = std::string("cannot set its permissions: ") + std::strerror(errno);
    }
    if (reason.empty()) {
      try {
        RenameFile(work.Path() + "/" + report.name, here + "/" + report.name);
      } catch (const DosError& e) {
        reason = e.what();
      }
    }
    if (!reason.empty()) {
      Complain(report.name + " refused: " + reason);
      records.push_back(failed(kDszError, report));
      continue;
    }
    placed.insert(UpperAscii(report.name));
    DszLogRecord r = failed(receivedLetter, report);
    r.size = static_cast<uint64_t>(size);
    r.path = DszLogPathFor(here + "/" + report.name);
    records.push_back(r);
    ++received;
  }
  work.Remove();
  log.Append(records);
  return FinalStatus(received == reports.size() && received > 0 && log.ok, status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    std::fputs(
        "Sends or receives files over standard input and output with lrzsz (sz, rz),\n"
        "for the door's protocol commands. Exit code 0 when every file made it,\n"
        "lrzsz's code or 1 when not, 2 for a bad command line. See mvdsz(1).\n",
        stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::puts("mvdsz (Morva) " MORVA_VERSION);
    return 0;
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
