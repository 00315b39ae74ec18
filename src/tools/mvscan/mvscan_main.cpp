// mvscan: the door's virus scanner and archive converter, named by the sysop as both the
// scan command and the convert command ("mvscan F$", "mvscan --convert ZIP F$").
//
//   mvscan [--clamd[=SOCKET]] [--convert EXT] [--database PATH] [--archive-test-only]
//          [--report FILE] [--time-limit SECONDS] [--size-limit BYTES]
//          [--entry-limit COUNT] [--scratch DIR] FILE
//   mvscan --diz [limits] FILE      the archive's FILE_ID.DIZ: exit 0 found, 1 none, 2 unread
//   mvscan --check [--clamd[=SOCKET]] [--database PATH]     what this machine has
//
// An archive (known by its first bytes, else by its extension) is first listed and tested
// with the Debian unpacker installed for it (unpackers.h). Then clamscan, or with --clamd
// a running clamd given each file by descriptor (clamd_scan.h), scans the file;
// archives that ClamAV cannot open itself (LZH, ZOO, ARC) are unpacked into a private
// directory and their contents scanned too. With --convert, an ARC, ARJ, LZH, ZOO or PAK
// archive that passed is repacked into a ZIP beside it (same name, the new extension), the
// new archive is tested, and only then is the original removed. Every program runs within
// the time limit, and an archive unpacks only within the size and entry limits (check.h).
//
// Exit status, as the door reads it:
//   0  the file was checked and is clean (converted when asked and possible)
//   1  a virus was found
//   2  a corrupted archive, or the file could not be checked at all: a missing file, no
//      unpacker or no clamscan installed, a tool that failed to start, died by a signal
//      or reported an error, a time, size or entry limit reached, mvscan itself ended by
//      a signal, a bad command line. The report (scan_report.h) tells the two apart.
// mvscan never deletes or changes a file it finds bad; the sysop decides.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/end_signal.h"
#include "platform/os/program_texts.h"
#include "tools/mvscan/archive_kind.h"
#include "tools/mvscan/check.h"
#include "tools/mvscan/clamd_scan.h"
#include "tools/mvscan/scan_report.h"
#include "tools/mvscan/setup_check.h"

namespace {

using namespace morva;

constexpr int kBad = 2;  // corrupted, or could not check

struct Options {
  CheckRequest request;
  std::string report;
  bool check = false;  // --check: the set-up, no file
  bool diz = false;    // --diz: the archive's description, no check
};

void Say(const std::string& text) {
  std::fprintf(stderr, "mvscan: %s\n", text.c_str());
}

const char kUsage[] =
    "Usage: mvscan [OPTION]... FILE\n"
    "       mvscan --check [--clamd[=SOCKET]] [--database PATH]\n"
    "       mvscan --diz [--time-limit S] [--size-limit B] [--entry-limit N] FILE\n"
    "Tests an archive with its unpacker and scans FILE with clamscan.\n"
    "\n"
    "  --convert ZIP          repack an ARC, ARJ, LZH, ZOO or PAK archive that passed\n"
    "                         into FILE.ZIP and remove the original\n"
    "  --clamd[=SOCKET]       scan through a running clamd (files passed by\n"
    "                         descriptor); default socket: the LocalSocket of\n"
    "                         $MORVA_CLAMD_CONF, else /etc/clamav/clamd.conf;\n"
    "                         clamscan when no clamd answers\n"
    "  --database PATH        clamscan's signature database (file or directory);\n"
    "                         default: $MORVA_CLAMSCAN_DB, else clamscan's own\n"
    "  --archive-test-only    no virus scan: only archives are tested\n"
    "  --report FILE          write what was judged and made to FILE\n"
    "                         (default: $MORVA_SCAN_REPORT, else none)\n"
    "  --time-limit SECONDS   for the whole check (default: $MORVA_SCAN_TIME_LIMIT,\n"
    "                         else 300)\n"
    "  --size-limit BYTES     what an archive may unpack to, K, M or G allowed\n"
    "                         (default: $MORVA_SCAN_SIZE_LIMIT, else 1G)\n"
    "  --entry-limit COUNT    files and directories in an archive (default:\n"
    "                         $MORVA_SCAN_ENTRY_LIMIT, else 20000)\n"
    "  --scratch DIR          where archives are unpacked (default:\n"
    "                         $MORVA_SCAN_SCRATCH, else $TMPDIR, else /tmp)\n"
    "  --diz                  print the FILE_ID.DIZ (or DESC.SDI) of the archive\n"
    "                         FILE: up to 10 lines of up to 45 characters; exit 0\n"
    "                         found, 1 none, 2 could not read the archive\n"
    "  --check                show the unpackers, clamd, clamscan and database\n"
    "                         found, and whether uploads can be scanned\n"
    "  --help, --version      show this text or the version and exit\n"
    "\n"
    "Exit status: 0 checked and clean, 1 virus found, 2 corrupted archive or\n"
    "could not check. MORVA_CLAMSCAN names another clamscan program.\n";

// A positive whole number, with a K, M or G (1024-fold) suffix when `withSuffix`.
bool ParseAmount(const std::string& text, bool withSuffix, int64_t& out) {
  std::string digits = text;
  int64_t factor = 1;
  if (withSuffix && !digits.empty()) {
    const char last = digits.back();
    const int64_t k = 1024;
    factor = last == 'K' || last == 'k'   ? k
             : last == 'M' || last == 'm' ? k * k
             : last == 'G' || last == 'g' ? k * k * k
                                          : 1;
    if (factor > 1) digits.pop_back();
  }
  if (digits.empty() || digits.size() > 12) return false;
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value <= 0) return false;
  out = value * factor;
  return true;
}

struct Setting {
  const char* option;
  const char* variable;
  bool withSuffix;
  int64_t CheckLimits::*field;
};
constexpr Setting kSettings[] = {
    {"--time-limit", "MORVA_SCAN_TIME_LIMIT", false, &CheckLimits::seconds},
    {"--size-limit", "MORVA_SCAN_SIZE_LIMIT", true, &CheckLimits::bytes},
    {"--entry-limit", "MORVA_SCAN_ENTRY_LIMIT", false, &CheckLimits::entries},
};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Parses the command line. Returns -1 to go on, else the exit status to end with.
int ParseOptions(int argc, char** argv, Options& options) {
  CheckRequest& request = options.request;
  request.database = Environment("MORVA_CLAMSCAN_DB");
  options.report = Environment("MORVA_SCAN_REPORT");
  request.limits.scratchParent = Environment("MORVA_SCAN_SCRATCH");
  for (const Setting& setting : kSettings) {
    const std::string value = Environment(setting.variable);
    if (!value.empty() && !ParseAmount(value, setting.withSuffix, request.limits.*setting.field)) {
      Say(std::string(setting.variable) + "=" + value + " is not a positive number");
      return kBad;
    }
  }
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(arg);
      continue;
    }
    std::string value;
    bool hasValue = false;
    const std::string::size_type eq = arg.find('=');
    if (arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      hasValue = true;
      arg.resize(eq);
    }
    auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    const Setting* setting = nullptr;
    for (const Setting& s : kSettings) {
      if (arg == s.option) setting = &s;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h") {
      return ShowStandardOption(StandardOption::kHelp, "mvscan", kUsage);
    } else if (StandardOptionOf(arg) != StandardOption::kNone) {
      return ShowStandardOption(StandardOptionOf(arg), "mvscan", kUsage);
    } else if (arg == "--convert") {
      if (!takeValue()) {
        Say("--convert needs an extension");
        return kBad;
      }
      request.convertTo = ArchiveKindForExtension(value);
      if (request.convertTo != ArchiveKind::kZip) {
        Say("cannot convert to \"" + value + "\": ZIP is the archive type mvscan makes");
        return kBad;
      }
    } else if (arg == "--database" || arg == "--report" || arg == "--scratch") {
      if (!takeValue() || value.empty()) {
        Say(arg + " needs a path");
        return kBad;
      }
      (arg == "--database" ? request.database
       : arg == "--report" ? options.report
                           : request.limits.scratchParent) = value;
    } else if (setting != nullptr) {
      if (!takeValue() ||
          !ParseAmount(value, setting->withSuffix, request.limits.*setting->field)) {
        Say(arg + " needs a positive number");
        return kBad;
      }
    } else if (arg == "--archive-test-only" && !hasValue) {
      request.archiveTestOnly = true;
    } else if (arg == "--check" && !hasValue) {
      options.check = true;
    } else if (arg == "--diz" && !hasValue) {
      options.diz = true;
    } else if (arg == "--clamd") {
      request.useClamd = true;
      if (hasValue && value.empty()) {
        Say("--clamd= needs a socket");
        return kBad;
      }
      if (hasValue) {
        request.clamdSocket = value;
      } else {
        const std::string conf = Environment("MORVA_CLAMD_CONF");
        request.clamdSocket = ClamdSocketFromConfig(conf.empty() ? kClamdConf : conf);
      }
    } else {
      Say("unknown option " + std::string(argv[i]));
      std::fputs(kUsage, stderr);
      return kBad;
    }
  }
  if (options.check && files.empty()) return -1;
  if (files.size() != 1 || options.check) {
    Say(options.check   ? "--check takes no file"
        : files.empty() ? "no file named"
                        : "one file at a time");
    std::fputs(kUsage, stderr);
    return kBad;
  }
  request.file = files.front();
  return -1;
}

void PutReport(const std::string& path, const ScanReport& report) {
  if (path.empty()) return;
  std::string error;
  if (!WriteReport(path, report, error)) Say("no report: " + error);
}

}  // namespace

int main(int argc, char** argv) {
  // An end signal stops the program running, and the check ends as "could not check"
  // with its scratch tree removed; a closed stderr does not end it.
  CatchEndSignals({SIGTERM, SIGINT, SIGHUP});
  signal(SIGPIPE, SIG_IGN);
  Options options;
  const int parsed = ParseOptions(argc, argv, options);
  if (!options.report.empty()) unlink(options.report.c_str());
  if (parsed >= 0) {
    if (parsed != 0 && !options.diz)
      PutReport(options.report, {kBad, Verdict::kUnchecked, {}, {}, "bad command line"});
    return parsed;
  }
  if (options.check) {
    const CheckRequest& r = options.request;
    return CheckSetup({r.database, r.useClamd, r.clamdSocket, r.archiveTestOnly});
  }
  if (options.diz) {
    const ArchiveDescription description = ReadArchiveDescription(options.request);
    std::string text;
    for (const std::string& line : description.lines) text += line + "\n";
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      Say("cannot write the description");
      return kBad;
    }
    if (description.status != 0) Say(options.request.file + ": " + description.reason);
    return description.status;
  }
  const ScanReport report = CheckFile(options.request);
  PutReport(options.report, report);
  return report.status;
}
