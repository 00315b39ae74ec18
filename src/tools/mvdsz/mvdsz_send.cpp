// mvdsz send: the files go to the caller through sz; one log line for each.

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "tools/mvdsz/mvdsz.h"

namespace morva::mvdsz {

namespace {

double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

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

}  // namespace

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
  // terminal but stays silent when its line is a pipe. -v tells each file's fate alike on
  // every line (see lrzsz_report.h) without a report per block.
  std::vector<std::string> args{"sz", "-v"};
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
    for (const SendOutcome& outcome : tracker.Apply(event, MonotonicSeconds())) {
      const SendFile& f = files[outcome.index];
      DszLogRecord r = record(outcome.sent ? sentLetter : kDszError, f.host, f.size);
      r.cps = outcome.cps;
      // sz names no rate at -v: it is the file's size over the time from its start to
      // the word that it went, as sz itself reckons it (half a second when none passed).
      if (outcome.sent && r.cps == 0) {
        const double seconds = outcome.seconds > 0 ? outcome.seconds : 0.5;
        r.cps = static_cast<uint64_t>(static_cast<double>(f.size) / seconds);
      }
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

}  // namespace morva::mvdsz
