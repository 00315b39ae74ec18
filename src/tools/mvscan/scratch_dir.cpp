/*
 * Makes and locks a scratch directory, sweeps up abandoned ones, and walks unpacked trees to
 * check, measure or remove them. The constructor makes the directory, locks it, records its owner
 * and only then sets path_, so a failure at any step leaves the object not Valid(). The sweeps try
 * the same kind of lock without waiting and skip whatever is held. CheckPlainTree and MeasureTree
 * point the thread-local state at a local result for one nftw walk and clear the pointer
 * afterwards.
 */
#include "tools/mvscan/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace morva {
namespace {

constexpr char kOwnerFile[] = "owner";

// Returns 0 whatever remove did, so that one entry that stays does not end the walk before the
// rest is gone.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

// nftw's callback takes no context: the walk's state is kept here.
thread_local std::string* gFound = nullptr;
// Length of the tree's own path plus its slash, cut off the names in messages: for "/tmp/a" it is
// 7, and "/tmp/a/x/y" is reported as "x/y".
thread_local std::string::size_type gPrefix = 0;
thread_local TreeUsage* gUsage = nullptr;
thread_local int64_t gStopEntries = 0;
thread_local int64_t gStopBytes = 0;

// A result other than 0 ends nftw, so the text names the first offending entry only. FTW_F also
// covers devices and pipes, hence the look at the mode.
int CheckEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_D || type == FTW_DP) return 0;
  if (type == FTW_F && S_ISREG(st->st_mode)) return 0;
  const std::string name = std::strlen(path) > gPrefix ? path + gPrefix : path;
  *gFound = (type == FTW_SL || type == FTW_SLN) ? "a symbolic link: " + name
            : type == FTW_DNR                   ? "an unreadable directory: " + name
            : type == FTW_NS                    ? "an entry that cannot be read: " + name
                                                : "a special file: " + name;
  return 1;
}

int CountEntry(const char*, const struct stat* st, int type, struct FTW* ftw) {
  if (ftw->level == 0) return FTW_CONTINUE;
  ++gUsage->entries;
  if (type == FTW_F || type == FTW_SL) {
    // The larger of the two counts: a 1-byte file that takes 8 blocks of 512 counts as 4096, and a
    // sparse file counts with its full length.
    gUsage->bytes += std::max<int64_t>(st->st_size, int64_t{st->st_blocks} * 512);
  }
  return gUsage->entries > gStopEntries || gUsage->bytes > gStopBytes ? FTW_STOP : FTW_CONTINUE;
}

// Exactly `seconds` old is not older yet, and a time in the future gives a negative age, which is
// not older either.
bool OlderThan(const struct stat& st, int64_t seconds) {
  return time(nullptr) - st.st_mtime > seconds;
}

// The names in `dir` that begin with `prefix` and are followed by six more characters.
std::vector<std::string> NamesLike(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) names.push_back(name);
  }
  closedir(d);
  return names;
}

}  // namespace

ScratchDir::ScratchDir(const std::string& parent) {
  std::string pattern = parent + "/mvscan.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    error_ = pattern + ": " + std::strerror(errno);
    return;
  }
  const std::string made = buffer.data();
  // O_CLOEXEC keeps the descriptor out of the programs mvscan runs: an inherited copy would hold
  // the lock on after mvscan has ended.
  lock_.Reset(open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!lock_ || flock(lock_.Get(), LOCK_EX) != 0) {
    error_ = made + ": " + std::strerror(errno);
    // Nothing has been put into the directory yet, so rmdir is enough here; once the owner file
    // may exist it takes RemoveTree.
    rmdir(made.c_str());
    return;
  }
  // Written under the lock: a tree with its owner record is stale as soon as it is free.
  const std::string pid = std::to_string(getpid()) + "\n";
  UniqueFd owner(openat(lock_.Get(), kOwnerFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!owner || write(owner.Get(), pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
    error_ = made + "/" + kOwnerFile + ": " + std::strerror(errno);
    RemoveTree(made);
    return;
  }
  path_ = made;
}

ScratchDir::~ScratchDir() {
  // The members are destroyed after this body, so the lock is still held while the tree goes and
  // no sweep takes it up halfway.
  if (Valid()) RemoveTree(path_);
}

std::string ScratchParent(const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

int RemoveStaleScratchTrees(const std::string& parent) {
  int removed = 0;
  for (const std::string& name : NamesLike(parent, "mvscan.")) {
    const std::string path = parent + "/" + name;
    UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir || fstat(dir.Get(), &st) != 0 || st.st_uid != geteuid()) continue;
    if (flock(dir.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // its owner is running
    const bool recorded = faccessat(dir.Get(), kOwnerFile, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    // The lock was free but there is no owner record: another mvscan may be between making the
    // directory and locking it, so a young one is left alone.
    if (!recorded && !OlderThan(st, kStaleAfterSeconds)) continue;
    RemoveTree(path);
    ++removed;
  }
  return removed;
}

int RemoveStaleHiddenCopies(const std::string& dir) {
  int removed = 0;
  for (const std::string& name : NamesLike(dir, ".mvscan-")) {
    const std::string path = dir + "/" + name;
    // O_NONBLOCK matters for a pipe with such a name: opening it for reading would otherwise wait
    // for a writer.
    UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      continue;
    }
    if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0 || !OlderThan(st, kStaleAfterSeconds)) continue;
    // Still the file that was looked at: never another one put there meanwhile.
    struct stat now {};
    if (lstat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
      continue;
    }
    if (unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

void RemoveTree(const std::string& path) {
  // A tree unpacked from an archive may hold directories without write or search
  // permission; give them back to their owner before removing.
  nftw(
      path.c_str(),
      [](const char* entry, const struct stat* st, int type, struct FTW*) {
        // Adds the owner's three bits and keeps the others, so 0555 becomes 0755. Only directories
        // are touched, as chmod would follow a link.
        if (type == FTW_D) chmod(entry, (st->st_mode & 07777) | S_IRWXU);
        return 0;
      },
      16, FTW_PHYS);
  // FTW_DEPTH hands over a directory after its contents, since remove fails on one that is not
  // empty.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string CheckPlainTree(const std::string& dir) {
  std::string found;
  gFound = &found;
  gPrefix = dir.size() + 1;
  // CheckEntry stops the walk with 1 and has filled `found` by then; a negative result is a
  // failure of nftw itself.
  if (nftw(dir.c_str(), CheckEntry, 16, FTW_PHYS) < 0 && found.empty()) {
    found = std::string("the unpacked files cannot be read: ") + std::strerror(errno);
  }
  gFound = nullptr;
  return found;
}

TreeUsage MeasureTree(const std::string& dir, int64_t stopEntries, int64_t stopBytes) {
  TreeUsage usage;
  gUsage = &usage;
  gStopEntries = stopEntries;
  gStopBytes = stopBytes;
  // FTW_ACTIONRETVAL makes nftw heed the FTW_STOP from CountEntry. A stopped walk gives a count
  // just past the limit, not the total: with stopEntries 100 and 500 small files, entries comes
  // back as 101.
  nftw(dir.c_str(), CountEntry, 16, FTW_PHYS | FTW_ACTIONRETVAL);
  gUsage = nullptr;
  return usage;
}

int64_t FreeBytes(const std::string& path) {
  struct statvfs vfs {};
  if (statvfs(path.c_str(), &vfs) != 0) return -1;
  // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize: 1000
  // blocks of 4096 give 4096000.
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

}  // namespace morva
