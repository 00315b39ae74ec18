/*
 * Takes one file through the whole check and reports the outcome, or reads the description text an
 * archive carries. A Checker is made for each request; it fixes one deadline at construction and
 * hands it on in the options of the programs it runs. Both routes read the first bytes, detect the
 * kind, hold the listing against the limits and unpack into a scratch directory under watch. A
 * check also tests the archive before unpacking, scans after it and converts last. In a check, an
 * end signal overrides any result except a virus already found.
 */
#include "tools/mvscan/check.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "platform/os/end_signal.h"
#include "platform/os/process.h"
#include "platform/os/unique_fd.h"
#include "tools/mvscan/clamd_scan.h"
#include "tools/mvscan/convert.h"
#include "tools/mvscan/description.h"
#include "tools/mvscan/run_tool.h"
#include "tools/mvscan/scratch_dir.h"
#include "tools/mvscan/unpackers.h"
#include "tools/mvscan/virus_scan.h"

namespace morva {
namespace {

void Say(const std::string& text) {
  std::fprintf(stderr, "mvscan: %s\n", text.c_str());
}

std::string Absolute(const std::string& path) {
  // "a.zip" in "/tmp" becomes "/tmp/a.zip". If the working directory cannot be read, "./" is put
  // in front instead, because the Checker splits the path at its last slash and needs one to be
  // there.
  if (path.starts_with("/")) return path;
  // With a null buffer getcwd allocates the result, which is why it is freed below.
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return "./" + path;
  std::string out = cwd;
  std::free(cwd);
  return out + "/" + path;
}

// The file's first bytes; false (with `error` set) when it cannot be read.
bool ReadHead(const std::string& path, std::string& head, std::string& error) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is then tested on the open descriptor, so
  // it belongs to the very file that is read.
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
  // A file shorter than the buffer gives a shorter head, and an empty file an empty one, which
  // matches no signature and leaves the decision to the extension.
  head.assign(buffer, static_cast<size_t>(got));
  return true;
}

// ClamAV opens ZIP, ARJ, RAR and 7Z itself; the contents of the others are scanned after
// unpacking them.
bool ClamavOpens(ArchiveKind kind) {
  // kNone also gives true here, so callers must test separately whether there is an archive at
  // all.
  return kind != ArchiveKind::kLzh && kind != ArchiveKind::kZoo && kind != ArchiveKind::kArc;
}

// The clamscan program (MORVA_CLAMSCAN, else clamscan on PATH); false with `missing` set
// when there is none.
bool FindClamscan(std::string& clamscan, std::string& missing) {
  const char* named = std::getenv("MORVA_CLAMSCAN");
  // An empty MORVA_CLAMSCAN counts as unset.
  const std::string program = named != nullptr && *named != '\0' ? named : "clamscan";
  clamscan = FindProgram(program);
  if (clamscan.empty()) {
    missing =
        program + " not found: install ClamAV (Debian package clamav), or give --archive-test-only";
  }
  return !clamscan.empty();
}

// Other kinds stay as they are even when a conversion is requested.
bool Convertible(ArchiveKind kind) {
  return kind == ArchiveKind::kArc || kind == ArchiveKind::kArj || kind == ArchiveKind::kLzh ||
         kind == ArchiveKind::kZoo;
}

// The entry of `dir` whose name is `wanted` in any letter case.
std::optional<std::string> NameInAnyCase(const std::string& dir, std::string_view wanted) {
  // Only the entry's name is folded, so `wanted` must already be in upper case. If several names
  // differ only in case, the first in directory order wins; a directory that cannot be opened
  // gives nothing.
  std::optional<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  while (const dirent* entry = readdir(d)) {
    if (UpperAscii(entry->d_name) == wanted) {
      found = entry->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

std::string Bytes(int64_t bytes) {
  return std::to_string(bytes) + " bytes";
}

// Serves one call of either Run or Describe. Helpers that can refuse the file return the reason as
// text, and an empty string means go on.
class Checker {
 public:
  explicit Checker(const CheckRequest& request)
      : request_(request),
        limits_(request.limits),
        path_(Absolute(request.file)),
        dir_(path_.substr(0, path_.rfind('/'))),
        name_(path_.substr(path_.rfind('/') + 1)) {
    // This is a moment in time, not an allowance per program: with 300 seconds it lies 300000 ms
    // from now, and whatever one program uses up is gone for the next.
    run_.deadlineMs = MonotonicMs() + limits_.seconds * 1000;
  }

  ScanReport Run() {
    ScanReport report = Check();
    // A program stopped by the signal would look like a failure of its own, and Check leaves with
    // an empty report when it notices the signal, so the reason is filled in here. A virus already
    // found stays the verdict.
    if (EndSignal() != 0 && report.verdict != Verdict::kVirus) {
      report = Unchecked("mvscan was ended by signal " + std::to_string(EndSignal()));
      if (!made_.empty()) report.made = made_;
    }
    struct stat st {};
    const std::string now = made_.empty() ? name_ : made_;
    // The name is reported only if a file of that name exists now: the new archive after a
    // conversion, otherwise the original.
    if (stat((dir_ + "/" + now).c_str(), &st) == 0) report.file = now;
    if (!made_.empty()) report.made = made_;
    return report;
  }

 private:
  // Says the reason on stderr and puts the same reason in the report, so callers need not do both.
  ScanReport Unchecked(const std::string& why) {
    Say(request_.file + ": " + why + ": could not check");
    return {2, Verdict::kUnchecked, {}, {}, why};
  }

  // What a program's run that did not succeed means for the check.
  ScanReport Failed(const std::string& what, const UnpackerUse& use) {
    return Unchecked(use.name + " " + DescribeRun(use.run) + " " + what);
  }

  std::string ScratchParentPath() const { return ScratchParent(limits_.scratchParent); }

  // Reads the archive's listing into `declared`; why it is not to be unpacked (a lister
  // that failed, a declared size or entry count over the limits), or empty.
  std::string ListWithinLimits(ArchiveKind kind, std::optional<ListingTotals>& declared) {
    const ArchiveListing listing = ListArchive(kind, path_, run_);
    // A lister that exited, with whatever status, or that could not be started does not stop the
    // check; the totals may then be missing. Any other end of the run, such as one cut short,
    // refuses the file.
    if (listing.use.run.end != RunEnd::kExited && listing.use.run.end != RunEnd::kNotStarted) {
      return listing.use.name + " " + DescribeRun(listing.use.run) + " while listing the archive";
    }
    declared = listing.totals;
    // Unknown totals pass, since the unpacking is measured as well. A value equal to the limit
    // passes too: with a limit of 20000, the 20001st entry is the first too many.
    if (declared && declared->entries > limits_.entries) {
      return "the archive holds " + std::to_string(declared->entries) +
             " entries, over the limit of " + std::to_string(limits_.entries);
    }
    if (declared && declared->bytes > limits_.bytes) {
      return "the archive unpacks to " + Bytes(declared->bytes) + ", over the limit of " +
             Bytes(limits_.bytes);
    }
    return {};
  }

  // Unpacks the archive into the new directory `unpacked` in `scratch`, watched against the
  // limits; why that failed, or empty when the tree is there and plain.
  std::string Unpack(ArchiveKind kind, const std::optional<ListingTotals>& declared,
                     const ScratchDir& scratch, const std::string& unpacked) {
    // The unpacked files take at most a third of what is free in the scratch area (the
    // new archive of a conversion needs about as much again) and never more than the
    // limit.
    const int64_t free = FreeBytes(scratch.Path());
    // A negative figure means the free space is unknown, and then the limit alone applies. With a
    // limit of 1 GiB and 1.5 GiB free the budget is 512 MiB.
    const int64_t budget = free >= 0 ? std::min(limits_.bytes, free / 3) : limits_.bytes;
    if (declared && declared->bytes > budget) {
      return "the archive unpacks to " + Bytes(declared->bytes) + ", more than the " +
             Bytes(budget) + " there is room for in " + ScratchParentPath();
    }
    RunOptions watched = run_;
    // The one extra byte lets a single file of exactly the budget through, while a larger one can
    // still be seen to exceed it.
    watched.fileSizeLimit = budget + 1;
    const int64_t entryLimit = limits_.entries;
    // Serves both as the watch during the run and as the final measurement after it. `unpacked` is
    // captured by reference and outlives `watched`, which is local to this call.
    auto over = [&unpacked, entryLimit, budget]() -> std::string {
      const TreeUsage used = MeasureTree(unpacked, entryLimit, budget);
      if (used.entries > entryLimit) {
        return "more than " + std::to_string(entryLimit) + " entries unpacked, over the limit";
      }
      if (used.bytes > budget) return "more than " + Bytes(budget) + " unpacked, over the limit";
      return {};
    };
    watched.watch = over;
    const UnpackerUse use = UnpackArchive(kind, path_, unpacked, watched);
    if (use.name.empty()) return "no unpacker installed to unpack it";
    // 128 plus the signal number is how a shell reports a command killed by a signal; SIGXFSZ is
    // sent when a file grows past the size limit. It is tested before the general failure so that
    // the message names the limit.
    if (use.run.end == RunEnd::kExited && use.run.status == 128 + SIGXFSZ) {
      return use.name + " unpacked a file of more than " + Bytes(budget) + ", over the limit";
    }
    if (!use.run.Succeeded()) return use.name + " " + DescribeRun(use.run) + " while unpacking";
    // Measured once more because the unpacker may have written its last files after the watch last
    // looked.
    const std::string afterwards = over();
    if (!afterwards.empty()) return afterwards;
    // This must come before anything reads from the tree; Describe relies on it when it opens a
    // file there.
    const std::string wrong = CheckPlainTree(unpacked);
    if (!wrong.empty()) return "it holds " + wrong;
    return {};
  }

 public:
  // Goes the same way as Check as far as the unpacking, but without the archive test, the scan or
  // any message on stderr; the reason is handed back in the result instead.
  ArchiveDescription Describe() {
    std::string head;
    std::string error;
    if (!ReadHead(path_, head, error)) return {2, {}, error};
    RemoveStaleScratchTrees(ScratchParentPath());
    const ArchiveKind kind = DetectArchive(head, name_);
    // An empty ZIP has nothing to unpack, so it is answered like a file that is no archive.
    if (kind == ArchiveKind::kNone || (kind == ArchiveKind::kZip && IsEmptyZip(head))) {
      return {1, {}, "not an archive"};
    }
    if (!HaveUnpacker(kind)) {
      return {2,
              {},
              "no unpacker for " + ArchiveKindName(kind) + " archives installed (Debian packages " +
                  UnpackerPackages(kind) + ")"};
    }
    std::optional<ListingTotals> declared;
    std::string why = ListWithinLimits(kind, declared);
    if (!why.empty()) return {2, {}, why};
    ScratchDir scratch(ScratchParentPath());
    if (!scratch.Valid()) return {2, {}, "no scratch directory: " + scratch.Error()};
    const std::string unpacked = scratch.Path() + "/files";
    if (mkdir(unpacked.c_str(), 0700) != 0) return {2, {}, unpacked + ": " + std::strerror(errno)};
    why = Unpack(kind, declared, scratch, unpacked);
    // Replaces whatever Unpack said, since an unpacker stopped by the signal would otherwise be
    // blamed for failing.
    if (EndSignal() != 0) why = "mvscan was ended by signal " + std::to_string(EndSignal());
    if (!why.empty()) return {2, {}, why};
    // The order of the names is the order of preference. The first one that is a regular file
    // settles the answer, even if it turns out to hold no text; a directory of that name is passed
    // over.
    for (const std::string_view wanted : kDescriptionNames) {
      const std::optional<std::string> name = NameInAnyCase(unpacked, wanted);
      if (!name) continue;
      // The tree was checked plain: a regular file or a directory of that name.
      UniqueFd fd(open((unpacked + "/" + *name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::string text(kDescriptionReadLimit, '\0');
      size_t got = 0;
      // A read may return less than asked for, so it goes on until the buffer is full or the file
      // ends. Text beyond kDescriptionReadLimit is left unread.
      while (got < text.size()) {
        const ssize_t n = read(fd.Get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {2, {}, *name + ": " + std::strerror(errno)};
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
      // Cuts off the NULs the buffer was filled with, which would otherwise reach CleanDescription
      // as text.
      text.resize(got);
      std::vector<std::string> lines = CleanDescription(text);
      if (lines.empty()) return {1, {}, *name + " holds no text"};
      return {0, std::move(lines), *name};
    }
    return {1, {}, "no FILE_ID.DIZ or DESC.SDI in the archive"};
  }

 private:
  ScanReport Check() {
    std::string head;
    std::string error;
    if (!ReadHead(path_, head, error)) return Unchecked(error);
    // What killed runs before left behind goes first.
    RemoveStaleScratchTrees(ScratchParentPath());
    RemoveStaleHiddenCopies(dir_);

    const ArchiveKind kind = DetectArchive(head, name_);
    const std::string kindName = ArchiveKindName(kind);

    // Looked up before the archive is touched, so that a missing clamscan ends the check before
    // time is spent on listing and testing. With clamd it stays empty until the fallback needs it.
    std::string clamscan;
    std::string missing;
    // With clamd, clamscan is needed only when no clamd answers.
    if (!request_.archiveTestOnly && !request_.useClamd && !FindClamscan(clamscan, missing)) {
      return Unchecked(missing);
    }

    // An empty ZIP is not treated as an archive from here on: it is neither listed nor tested,
    // just scanned like a plain file.
    const bool archive =
        kind != ArchiveKind::kNone && !(kind == ArchiveKind::kZip && IsEmptyZip(head));
    if (archive && !HaveUnpacker(kind)) {
      return Unchecked("no unpacker for " + kindName + " archives installed (Debian packages " +
                       UnpackerPackages(kind) + ")");
    }
    const bool convert = request_.convertTo != ArchiveKind::kNone && Convertible(kind);
    // An LZH file is unpacked even without a conversion, because ClamAV does not open it; an ARJ
    // file only when it is to be converted; a ZIP file not at all.
    const bool unpack = archive && (convert || !ClamavOpens(kind));

    std::optional<ListingTotals> declared;
    if (archive) {
      // The listing comes before the test so that an archive declaring too much is refused before
      // a program works through all its data.
      const std::string why = ListWithinLimits(kind, declared);
      if (!why.empty()) return Unchecked(why);
      const UnpackerUse test = TestArchive(kind, path_, run_);
      if (!test.run.Succeeded()) {
        // Only a failure the tester blames on the archive gives the corrupted verdict; a timeout
        // or a tester that did not start says nothing about the file.
        if (!test.corrupted) return Failed("while testing the archive", test);
        Say(request_.file + ": " + test.name + " " + DescribeRun(test.run) + ": corrupted " +
            kindName + " archive");
        return {2, Verdict::kCorrupted, {}, {}, "corrupted " + kindName + " archive"};
      }
    }
    // The empty report is a placeholder: Run sees the same signal and puts the real reason in its
    // place.
    if (EndSignal() != 0) return {};

    // A kind that must be unpacked goes on even when only the test was asked for, so the limits
    // and the plain-tree check still apply to it.
    if (request_.archiveTestOnly && !unpack) {
      const std::string note = kind == ArchiveKind::kNone ? "not an archive, no virus scan"
                                                          : "archive test passed, no virus scan";
      Say(request_.file + ": " + note);
      return {0, Verdict::kClean, {}, {}, note};
    }

    // Plain files need the scratch directory too, since clamscan's temporary directory is made in
    // it.
    ScratchDir scratch(ScratchParentPath());
    if (!scratch.Valid()) return Unchecked("no scratch directory: " + scratch.Error());
    std::string unpacked;
    if (unpack) {
      unpacked = scratch.Path() + "/files";
      if (mkdir(unpacked.c_str(), 0700) != 0) {
        return Unchecked(unpacked + ": " + std::strerror(errno));
      }
      const std::string why = Unpack(kind, declared, scratch, unpacked);
      if (!why.empty()) return Unchecked(why);
    }
    if (EndSignal() != 0) return {};

    if (!request_.archiveTestOnly) {
      // The archive itself is scanned along with its unpacked contents, not replaced by them.
      std::vector<std::string> targets{path_};
      if (unpack) targets.push_back(unpacked);
      ScanResult scan;
      bool scanned = false;
      if (request_.useClamd) {
        // With no socket configured, a result marked as no answer is made up here, so this case
        // takes the same fallback to clamscan as a clamd that is not running.
        const ClamdScan viaClamd =
            request_.clamdSocket.empty()
                ? ClamdScan{true,
                            {ScanVerdict::kCannotCheck,
                             std::string(kClamdConf) + " names no LocalSocket"}}
                : ScanWithClamd(request_.clamdSocket, targets, run_);
        // Only the lack of an answer leads to clamscan. If clamd answered but could not finish,
        // its result stands and the file ends as unchecked below.
        scanned = !viaClamd.noAnswer;
        scan = viaClamd.result;
        if (!scanned) {
          Say(request_.file + ": " + scan.detail + "; scanning with clamscan instead");
          if (!FindClamscan(clamscan, missing)) return Unchecked(missing);
        }
      }
      if (!scanned) {
        // This lies beside the unpacked tree and not inside it, so clamscan's own temporary files
        // are not among its targets.
        const std::string temp = scratch.Path() + "/clamav";
        if (mkdir(temp.c_str(), 0700) != 0) return Unchecked(temp + ": " + std::strerror(errno));
        scan = ScanForViruses(clamscan, request_.database, targets, temp, run_);
      }
      // Tested before the end signal is looked at again, so a virus found just before the signal
      // is still reported.
      if (scan.verdict == ScanVerdict::kVirus) {
        Say(request_.file + ": virus found: " + scan.detail);
        return {1, Verdict::kVirus, {}, {}, "virus found: " + scan.detail};
      }
      if (scan.verdict == ScanVerdict::kCannotCheck) return Unchecked(scan.detail);
    }
    // The last look at the signal before the conversion, so that none is started once the program
    // has been asked to end.
    if (EndSignal() != 0) return {};

    std::string note = request_.archiveTestOnly ? "archive test passed, no virus scan" : "clean";
    if (convert) {
      const Conversion conversion = ConvertToZip(path_, unpacked, scratch.Path(), run_);
      // The file is clean either way: a conversion that could not be made leaves the
      // original as it was.
      if (conversion.converted) made_ = conversion.newName;
      note = conversion.note;
    }
    Say(request_.file + ": " + note);
    return {0, Verdict::kClean, {}, {}, note};
  }

  // References to the caller's request, which must outlive the Checker.
  const CheckRequest& request_;
  const CheckLimits& limits_;
  // Members are initialised in the order they are declared, so `path_` must stay ahead of `dir_`
  // and `name_`, which are cut from it.
  const std::string path_;
  const std::string dir_;
  const std::string name_;
  RunOptions run_;
  std::string made_;
};

}  // namespace

ScanReport CheckFile(const CheckRequest& request) {
  // The deadline starts running here, with the construction of the Checker.
  return Checker(request).Run();
}

ArchiveDescription ReadArchiveDescription(const CheckRequest& request) {
  return Checker(request).Describe();
}

}  // namespace morva
