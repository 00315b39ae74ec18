// mvscan: the door's virus scanner and archive converter, named by the sysop as both the
// scan command and the convert command ("mvscan F$", "mvscan --convert ZIP F$").
//
//   mvscan [--convert EXT] [--database PATH] [--archive-test-only] FILE
//
// An archive (known by its first bytes, else by its extension) is first tested with the
// Debian unpacker installed for it (unpackers.h). Then clamscan scans the file; archives
// that ClamAV cannot open itself (LZH, ZOO, ARC) are unpacked into a private directory
// and their contents scanned too. With --convert, an ARC, ARJ, LZH, ZOO or PAK archive
// that passed is repacked into a ZIP beside it (same name, the new extension), the new
// archive is tested, and only then is the original removed.
//
// Exit status, as the door reads it:
//   0  the file was checked and is clean (converted when asked and possible)
//   1  a virus was found
//   2  a corrupted archive, or the file could not be checked at all: a missing file, no
//      unpacker or no clamscan installed, a tool that failed to start, died by a signal
//      or reported an error, a bad command line
// mvscan never deletes or changes a file it finds bad; the sysop decides.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/ascii.h"
#include "platform/dos/unique_fd.h"
#include "tools/mvscan/archive_kind.h"
#include "tools/mvscan/convert.h"
#include "tools/mvscan/run_tool.h"
#include "tools/mvscan/scratch_dir.h"
#include "tools/mvscan/unpackers.h"
#include "tools/mvscan/virus_scan.h"

namespace {

using namespace morva;

constexpr int kClean = 0;
constexpr int kVirus = 1;
constexpr int kBad = 2;  // corrupted, or could not check

struct Options {
  ArchiveKind convertTo = ArchiveKind::kNone;
  std::string database;
  bool archiveTestOnly = false;
  std::string file;
};

void Say(const std::string& text) {
  std::fprintf(stderr, "mvscan: %s\n", text.c_str());
}

const char kUsage[] =
    "usage: mvscan [--convert EXT] [--database PATH] [--archive-test-only] FILE\n"
    "Tests an archive with its unpacker and scans FILE with clamscan.\n"
    "\n"
    "  --convert ZIP        repack an ARC, ARJ, LZH, ZOO or PAK archive that passed\n"
    "                       into FILE.ZIP and remove the original\n"
    "  --database PATH      clamscan's signature database (file or directory);\n"
    "                       default: $MORVA_CLAMSCAN_DB, else clamscan's own\n"
    "  --archive-test-only  no virus scan: only archives are tested\n"
    "  --help, --version    show this text or the version and exit\n"
    "\n"
    "Exit status: 0 checked and clean, 1 virus found, 2 corrupted archive or\n"
    "could not check. MORVA_CLAMSCAN names another clamscan program.\n";

// Parses the command line. Returns -1 to go on, else the exit status to end with.
int ParseOptions(int argc, char** argv, Options& options) {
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
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("mvscan (Morva) " MORVA_VERSION);
      return 0;
    } else if (arg == "--convert") {
      if (!takeValue()) {
        Say("--convert needs an extension");
        return kBad;
      }
      options.convertTo = ArchiveKindForExtension(value);
      if (options.convertTo != ArchiveKind::kZip) {
        Say("cannot convert to \"" + value + "\": ZIP is the archive type mvscan makes");
        return kBad;
      }
    } else if (arg == "--database") {
      if (!takeValue() || value.empty()) {
        Say("--database needs a file or directory");
        return kBad;
      }
      options.database = value;
    } else if (arg == "--archive-test-only" && !hasValue) {
      options.archiveTestOnly = true;
    } else {
      Say("unknown option " + std::string(argv[i]));
      std::fputs(kUsage, stderr);
      return kBad;
    }
  }
  if (files.size() != 1) {
    Say(files.empty() ? "no file named" : "one file at a time");
    std::fputs(kUsage, stderr);
    return kBad;
  }
  options.file = files.front();
  if (options.database.empty()) {
    const char* db = std::getenv("MORVA_CLAMSCAN_DB");
    if (db != nullptr) options.database = db;
  }
  return -1;
}

std::string Absolute(const std::string& path) {
  if (path.starts_with("/")) return path;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return "./" + path;
  std::string out = cwd;
  std::free(cwd);
  return out + "/" + path;
}

// The file's first bytes; false (with `error` set) when it cannot be read.
bool ReadHead(const std::string& path, std::string& head, std::string& error) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd || fstat(fd.Get(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  char buffer[32];
  ssize_t got;
  do {
    got = read(fd.Get(), buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    error = std::strerror(errno);
    return false;
  }
  head.assign(buffer, static_cast<size_t>(got));
  return true;
}

// ClamAV opens ZIP, ARJ, RAR and 7Z itself; the contents of the others are scanned after
// unpacking them.
bool ClamavOpens(ArchiveKind kind) {
  return kind != ArchiveKind::kLzh && kind != ArchiveKind::kZoo && kind != ArchiveKind::kArc;
}

bool Convertible(ArchiveKind kind) {
  return kind == ArchiveKind::kArc || kind == ArchiveKind::kArj || kind == ArchiveKind::kLzh ||
         kind == ArchiveKind::kZoo;
}

int Check(const Options& options) {
  const std::string path = Absolute(options.file);
  std::string head;
  std::string error;
  if (!ReadHead(path, head, error)) {
    Say(options.file + ": " + error + ": could not check");
    return kBad;
  }
  const std::string::size_type slash = path.rfind('/');
  const ArchiveKind kind = DetectArchive(head, path.substr(slash + 1));
  const std::string kindName = ArchiveKindName(kind);

  std::string clamscan;
  if (!options.archiveTestOnly) {
    const char* named = std::getenv("MORVA_CLAMSCAN");
    const std::string program = named != nullptr && *named != '\0' ? named : "clamscan";
    clamscan = FindProgram(program);
    if (clamscan.empty()) {
      Say(program +
          " not found: install ClamAV (Debian package clamav), or give --archive-test-only; " +
          options.file + " could not be checked");
      return kBad;
    }
  }

  if (kind != ArchiveKind::kNone && !(kind == ArchiveKind::kZip && IsEmptyZip(head))) {
    const UnpackerUse test = TestArchive(kind, path);
    if (test.name.empty()) {
      Say("no unpacker for " + kindName + " archives installed (Debian packages " +
          UnpackerPackages(kind) + "); " + options.file + " could not be checked");
      return kBad;
    }
    if (!test.run.Succeeded()) {
      const bool ran = test.run.started && test.run.status >= 0 && test.run.status < 128;
      Say(options.file + ": " + test.name + " " + DescribeRun(test.run) + ": " +
          (ran ? "corrupted " + kindName + " archive" : "could not check"));
      return kBad;
    }
  }

  const bool convert = options.convertTo != ArchiveKind::kNone && Convertible(kind);
  const bool unpack = kind != ArchiveKind::kNone && (convert || !ClamavOpens(kind));
  ScratchDir scratch;
  std::string unpacked;
  if (unpack) {
    if (!scratch.Valid()) {
      Say("no scratch directory: " + scratch.Error() + "; " + options.file +
          " could not be checked");
      return kBad;
    }
    unpacked = scratch.Path() + "/files";
    if (mkdir(unpacked.c_str(), 0700) != 0) {
      Say(unpacked + ": " + std::strerror(errno) + "; " + options.file + " could not be checked");
      return kBad;
    }
    const UnpackerUse use = UnpackArchive(kind, path, unpacked);
    if (use.name.empty() || !use.run.Succeeded()) {
      Say(options.file + ": " + (use.name.empty() ? "no unpacker" : use.name) + " " +
          (use.name.empty() ? "installed" : DescribeRun(use.run)) +
          " while unpacking: could not check");
      return kBad;
    }
    const std::string wrong = CheckPlainTree(unpacked);
    if (!wrong.empty()) {
      Say(options.file + " holds " + wrong + ": could not check");
      return kBad;
    }
  }

  if (!options.archiveTestOnly) {
    std::vector<std::string> targets{path};
    if (unpack) targets.push_back(unpacked);
    const ScanResult scan = ScanForViruses(clamscan, options.database, targets);
    if (scan.verdict == ScanVerdict::kVirus) {
      Say(options.file + ": virus found: " + scan.detail);
      return kVirus;
    }
    if (scan.verdict == ScanVerdict::kCannotCheck) {
      Say(options.file + ": " + scan.detail + ": could not check");
      return kBad;
    }
  }

  if (convert) {
    const std::string note = ConvertToZip(path, unpacked, scratch.Path());
    // The file is clean either way: a conversion that could not be made leaves the
    // original as it was, and the door lists it under its own name.
    Say(options.file + ": " + note);
  } else {
    Say(options.file + ": " +
        (!options.archiveTestOnly     ? "clean"
         : kind == ArchiveKind::kNone ? "not an archive, no virus scan"
                                      : "archive test passed, no virus scan"));
  }
  return kClean;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseOptions(argc, argv, options);
  if (parsed >= 0) return parsed;
  return Check(options);
}
