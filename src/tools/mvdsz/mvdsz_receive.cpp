// mvdsz receive: rz receives into a private directory; what may stay is moved here.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"
#include "tools/mvdsz/mvdsz.h"

namespace morva::mvdsz {

namespace {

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

}  // namespace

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

}  // namespace morva::mvdsz
