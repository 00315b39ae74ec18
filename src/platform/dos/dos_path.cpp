#include "platform/dos/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/dos/dos_error.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"

namespace morva {
namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The hash of a name as upper-cased, so that every spelling of a name hashes alike.
uint64_t HashUpper(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : name) {
    h ^= static_cast<unsigned char>(UpperAscii(c));
    h *= 0x100000001b3ULL;
  }
  return h ^ (h >> 29);
}

bool SameUpper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// DOS looks names up without regard to case; the host does not. For every host directory
// the mapping touches we keep the names it holds, keyed by their upper-cased form, and reuse
// them while the directory's identity and modification time (to the nanosecond) stay the
// same. A change the host makes within the same timestamp tick as the last one cannot be
// seen in the modification time, so an index built within a tick or two of the directory's
// last change is "racy": a miss in it, or a hit on a name that has gone, reads the
// directory again.
struct DirIndex {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  bool racy = false;
  uint64_t lastUse = 0;
  int64_t checkedMs = 0;           // when the directory was last seen unchanged (MonotonicMs)
  std::vector<std::string> names;  // every name, in the directory's order

  // One upper-cased form of a name: its smallest name on disk, and whether more than one
  // name on disk has this form.
  struct Spelling {
    const std::string* name = nullptr;
    bool several = false;
  };

  // The spelling of `name`'s upper-cased form; no name when the directory has none.
  Spelling Find(std::string_view name) const {
    if (slots.empty()) return {};
    const uint64_t hash = HashUpper(name);
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.entry == 0) return {};
      if (slot.tag == tag && SameUpper(names[(slot.entry & kPlace) - 1], name)) {
        return {&names[(slot.entry & kPlace) - 1], (slot.entry & kSeveral) != 0};
      }
    }
  }

  // Fills the table from `names`. When two names differ only in case, the smallest one
  // (upper-case letters sort first) answers for both, whatever order the directory lists
  // them in.
  void BuildTable() {
    size_t size = 16;
    while (size < names.size() * 2) size *= 2;
    slots.assign(size, Slot{});
    mask = size - 1;
    for (uint32_t n = 0; n < names.size(); ++n) {
      const std::string& name = names[n];
      const uint64_t hash = HashUpper(name);
      const uint32_t tag = static_cast<uint32_t>(hash >> 32);
      for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (slot.entry == 0) {
          slot = Slot{tag, n + 1};
          break;
        }
        const std::string& held = names[(slot.entry & kPlace) - 1];
        if (slot.tag == tag && SameUpper(held, name)) {
          slot.entry = (name < held ? n + 1 : slot.entry & kPlace) | kSeveral;
          break;
        }
      }
    }
  }

  // Every name, sorted when first asked for (most indexes only answer single names).
  const std::vector<uint32_t>& SortedOrder() const {
    if (order.size() != names.size()) {
      order.resize(names.size());
      for (uint32_t n = 0; n < names.size(); ++n) order[n] = n;
      std::sort(order.begin(), order.end(),
                [this](uint32_t a, uint32_t b) { return names[a] < names[b]; });
    }
    return order;
  }

  bool Holds(std::string_view name) const {
    const std::vector<uint32_t>& sorted = SortedOrder();
    auto at =
        std::lower_bound(sorted.begin(), sorted.end(), name,
                         [this](uint32_t n, std::string_view value) { return names[n] < value; });
    return at != sorted.end() && names[*at] == name;
  }

 private:
  // Open addressing with linear probing, at most half full: each slot holds the high half
  // of its name's hash and the name's place in `names` (plus one; 0 marks a free slot).
  static constexpr uint32_t kSeveral = 0x80000000u;
  static constexpr uint32_t kPlace = 0x7fffffffu;
  struct Slot {
    uint32_t tag = 0;
    uint32_t entry = 0;
  };
  std::vector<Slot> slots;
  size_t mask = 0;
  mutable std::vector<uint32_t> order;
};

// Host file systems that keep whole seconds (their nanoseconds read 0) can only be trusted
// two seconds after a change; those with fine timestamps once the kernel's coarse clock
// has moved on, which a few ticks cover.
int64_t RacyWindowNanoseconds(const timespec& modified) {
  return modified.tv_nsec == 0 ? 2000000000 : 50000000;
}

// True while a directory changed at `modified` is within its change window.
bool Racy(const timespec& modified, Clock& clock) {
  return clock.HostTimeNs() - Nanoseconds(modified) < RacyWindowNanoseconds(modified);
}

constexpr size_t kMaxIndexes = 64;

// How long a name found in an index is taken without looking at its directory again,
// where the next look (at the directory or file it names) shows whether it is there.
constexpr int64_t kTrustMs = 1000;

// The host's clock, for the program's whole life (never destroyed).
Clock& HostClock() {
  static Clock* const clock = MakeSystemClock().release();
  return *clock;
}

// The directory indexes of the process. The programs are single-threaded; nodes are
// processes of their own, each with its own indexes.
class IndexCache {
 public:
  // The clock the time windows are read on.
  void UseClock(Clock& clock) { clock_ = &clock; }

  // The index of `hostDir`, fresh as of now; null when the directory cannot be read.
  // With `trustRacy` false a racy index is rebuilt before it is returned.
  std::shared_ptr<const DirIndex> Get(const std::string& dir, bool trustRacy) {
    std::string spare;
    const std::string& hostDir = Key(dir, spare);
    struct stat st;
    if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto it = indexes_.find(hostDir);
    if (it != indexes_.end()) {
      const DirIndex& index = *it->second;
      if (index.device == st.st_dev && index.inode == st.st_ino &&
          SameTime(index.modified, st.st_mtim)) {
        // Unchanged since a racy build and now past the change window: the names read
        // then are all there is, so the index is trusted from now on.
        if (index.racy && !Racy(st.st_mtim, *clock_)) it->second->racy = false;
        if (trustRacy || !index.racy) {
          it->second->lastUse = ++useCounter_;
          it->second->checkedMs = clock_->MonotonicMs();
          return it->second;
        }
      }
    }
    return Build(hostDir, st);
  }

  // The index of `hostDir` as last built, without looking at the directory: null when
  // there is none, it is racy, or the directory was last seen unchanged kTrustMs ago.
  std::shared_ptr<const DirIndex> Cached(const std::string& dir) {
    std::string spare;
    auto it = indexes_.find(Key(dir, spare));
    if (it == indexes_.end() || it->second->racy ||
        clock_->MonotonicMs() - it->second->checkedMs >= kTrustMs) {
      return nullptr;
    }
    it->second->lastUse = ++useCounter_;
    return it->second;
  }

  std::shared_ptr<const DirIndex> Rebuild(const std::string& dir) {
    std::string spare;
    const std::string& hostDir = Key(dir, spare);
    struct stat st;
    if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    return Build(hostDir, st);
  }

  void Clear() { indexes_.clear(); }

 private:
  // A directory is indexed once however its path ends: "AREA/" and "AREA" are one key.
  // `hostDir` itself when it ends without a slash, else its copy without in `spare`.
  static const std::string& Key(const std::string& hostDir, std::string& spare) {
    if (hostDir.size() <= 1 || hostDir.back() != '/') return hostDir;
    spare = WithoutTrailingSlash(hostDir);
    return spare;
  }

  std::shared_ptr<const DirIndex> Build(const std::string& hostDir, const struct stat& st) {
    auto index = std::make_shared<DirIndex>();
    index->device = st.st_dev;
    index->inode = st.st_ino;
    index->modified = st.st_mtim;
    index->racy = Racy(st.st_mtim, *clock_);
    index->checkedMs = clock_->MonotonicMs();

    DIR* dir = opendir(hostDir.c_str());
    if (dir == nullptr) return nullptr;
    while (const dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      index->names.emplace_back(name);
    }
    closedir(dir);
    index->BuildTable();

    index->lastUse = ++useCounter_;
    if (indexes_.size() >= kMaxIndexes && indexes_.find(hostDir) == indexes_.end()) {
      auto oldest = std::min_element(indexes_.begin(), indexes_.end(), [](auto& a, auto& b) {
        return a.second->lastUse < b.second->lastUse;
      });
      indexes_.erase(oldest);
    }
    indexes_[hostDir] = index;
    return index;
  }

  std::unordered_map<std::string, std::shared_ptr<DirIndex>> indexes_;
  uint64_t useCounter_ = 0;
  Clock* clock_ = &HostClock();
};

IndexCache& Cache() {
  static IndexCache cache;
  return cache;
}

// Appends "/" and `name` to host path `path` ("/" only where it does not end with one).
void AppendHost(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  AppendHost(out, name);
  return out;
}

// The name in `index` that `name` stands for: the exact one first, else another spelling.
std::optional<std::string_view> NameInIndex(const DirIndex& index, std::string_view name) {
  const DirIndex::Spelling hit = index.Find(name);
  if (hit.name == nullptr) return std::nullopt;
  std::string_view found = *hit.name;
  if (hit.several && found != name && index.Holds(name)) found = name;
  return found;
}

// A directory on the way to a name, found in its parent's index as last built without
// looking at the parent again: the look at the directory itself, one step later, shows
// whether it is still there. Nothing when the parent's index is missing, racy, or lacks
// the name.
std::optional<std::string> LookUpOnTheWay(const std::string& hostDir, std::string_view name) {
  IndexCache& cache = Cache();
  std::shared_ptr<const DirIndex> index = cache.Cached(hostDir);
  if (index == nullptr) return std::nullopt;
  const std::optional<std::string_view> found = NameInIndex(*index, name);
  if (!found) return std::nullopt;
  return std::string(*found);
}

// The name on disk in `hostDir` that `name` stands for: `name` itself when the directory
// holds it, else one that differs only in case. Nothing when the directory cannot be read
// or holds neither.
std::optional<std::string> LookUpWithoutCase(const std::string& hostDir, std::string_view name) {
  IndexCache& cache = Cache();
  std::shared_ptr<const DirIndex> index = cache.Get(hostDir, true);
  if (index == nullptr) return std::nullopt;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (const std::optional<std::string_view> hit = NameInIndex(*index, name)) {
      const std::string_view found = *hit;
      struct stat st;
      if (!index->racy || lstat(JoinHost(hostDir, found).c_str(), &st) == 0) {
        return std::string(found);
      }
    } else if (!index->racy) {
      return std::nullopt;
    }
    if (attempt == 0) {
      index = cache.Rebuild(hostDir);
      if (index == nullptr) return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string CurrentDirectoryText() {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of the directory of the drive that holds host directory `dir` (the first of
// C: to Z:, then A:, B:, as the current drive is found), 1 when none does.
size_t DriveFloor(const std::string& dir) {
  for (const char* d = "CDEFGHIJKLMNOPQRSTUVWXYZAB"; *d != '\0'; ++d) {
    const std::string root = DriveHostDirectory(*d);
    if (IsUnderHostDirectory(dir, root)) return root.size();
  }
  return 1;
}

}  // namespace

namespace {

// The drive map start-up gave the path layer.
DriveMap& Drives() {
  static DriveMap drives;
  return drives;
}

// The entry of `drive` in a drive map; null for a character that is no drive letter.
template <typename Map>
auto* DriveEntry(Map& map, char drive) {
  const char letter = UpperAscii(drive);
  return letter >= 'A' && letter <= 'Z' ? &map.directories[static_cast<size_t>(letter - 'A')]
                                        : nullptr;
}

}  // namespace

void DriveMap::Set(char drive, std::string hostDirectory) {
  if (std::string* entry = DriveEntry(*this, drive)) *entry = std::move(hostDirectory);
}

DriveMap DriveMapFromEnvironment() {
  DriveMap drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string("MORVA_DRIVE_") + letter;
    if (const char* value = std::getenv(name.c_str())) drives.Set(letter, value);
  }
  return drives;
}

void SetDriveMap(DriveMap drives) {
  Drives() = std::move(drives);
}

std::string DriveHostDirectory(char drive) {
  const std::string* entry = DriveEntry(Drives(), drive);
  std::string dir = entry == nullptr || entry->empty() ? std::string("/") : *entry;
  if (dir[0] != '/') dir = JoinHost(CurrentDirectoryText(), dir);
  return WithoutTrailingSlash(std::move(dir));
}

std::string CanonicalDosPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

namespace {

// HostPath of the canonical `path` into `result`. With `trustOnTheWay`, a directory on the
// way to the last component is taken from its parent's index as last built (see
// LookUpOnTheWay) and confirmed by the look at it one step later; false when such a
// directory turned out not to be there, and the path must be resolved again without.
// With `trustLast` too, so is the last component, which the caller then confirms.
bool ResolveHostPath(const std::string& path, bool trustOnTheWay, bool trustLast,
                     std::string& result) {
  size_t pos = 0;
  result.clear();
  size_t floor = 1;  // ".." stops at this length of `result`
  bool relative = false;
  if (path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0])) {
    result = DriveHostDirectory(path[0]);
    pos = 2;
    floor = result.size();
    // "C:NAME" is relative to the drive's current directory: the process's one when that
    // lies on the drive, its root otherwise.
    if (pos >= path.size() || path[pos] != '\\') {
      std::string cwd = CurrentDirectoryText();
      if (IsUnderHostDirectory(cwd, result)) result = std::move(cwd);
    }
  } else if (!path.empty() && path[0] == '\\') {
    result.assign(1, '/');
  } else {
    result = CurrentDirectoryText();
    relative = true;
  }

  // Per resolved component: the length of `result` before it and whether the directory it
  // is in exists, so that ".." can step back.
  struct Step {
    size_t length;
    bool existed;
  };
  std::vector<Step> steps;
  bool exists = true;
  bool unconfirmed = false;  // the last step was taken on trust
  while (pos < path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    std::string_view component(path.data() + pos, end - pos);
    pos = end + 1;
    // DOS keeps names padded with blanks, so trailing blanks are no part of a name:
    // "A.ZIP   " (a name as a listing shows it) is A.ZIP.
    while (!component.empty() && component.back() == ' ') component.remove_suffix(1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      unconfirmed = false;  // the step taken on trust is undone
      if (!steps.empty()) {
        result.resize(steps.back().length);
        exists = steps.back().existed;
        steps.pop_back();
      } else if (result.size() > floor) {
        // Above the starting directory (a relative path): go up in the host path, but
        // not above the directory of the drive the current directory lies on.
        if (relative) {
          relative = false;
          floor = std::max(floor, DriveFloor(result));
        }
        if (result.size() <= floor) continue;
        size_t slash = result.rfind('/');
        result.resize(std::max(slash == 0 ? size_t{1} : slash, floor));
      }
      continue;
    }
    steps.push_back({result.size(), exists});
    if (exists) {
      // The directory's index first: one look at the directory answers the exact name and
      // every other spelling. A name the index lacks is still tried as written (a
      // directory that cannot be read may still be passed through).
      const bool onTheWay = trustOnTheWay && (trustLast || pos < path.size());
      std::optional<std::string> actual;
      if (onTheWay && (actual = LookUpOnTheWay(result, component))) {
        AppendHost(result, *actual);
        unconfirmed = true;
        continue;
      }
      if ((actual = LookUpWithoutCase(result, component))) {
        AppendHost(result, *actual);
      } else if (unconfirmed) {
        return false;  // the directory taken on trust may have gone
      } else {
        AppendHost(result, component);
        struct stat st;
        exists = lstat(result.c_str(), &st) == 0;
      }
      unconfirmed = false;
    } else {
      AppendHost(result, component);
    }
  }
  struct stat st;
  if (unconfirmed && !trustLast && lstat(result.c_str(), &st) != 0) return false;
  if (!path.empty() && path.back() == '\\' && result.back() != '/') result += '/';
  return true;
}

}  // namespace

std::string HostPath(std::string_view dosPath) {
  const std::string path = CanonicalDosPath(dosPath);
  std::string result;
  if (!ResolveHostPath(path, true, false, result)) ResolveHostPath(path, false, false, result);
  return result;
}

std::optional<std::string> HostPathToConfirm(std::string_view dosPath) {
  const std::string path = CanonicalDosPath(dosPath);
  std::string result;
  if (!ResolveHostPath(path, true, true, result)) return std::nullopt;
  return result;
}

bool IsUsableDosPath(std::string_view dosPath) {
  return dosPath.find('\0') == std::string_view::npos;
}

std::string HostPathForFile(std::string_view dosPath, std::string_view operation) {
  if (!IsUsableDosPath(dosPath)) {
    throw DosError(kBadFileName, std::string(operation) + ": a NUL byte in the file name");
  }
  return HostPath(dosPath);
}

std::string ReplacementTarget(const std::string& hostPath) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return hostPath;
  std::unique_ptr<char, decltype(&free)> resolved(realpath(hostPath.c_str(), nullptr), &free);
  if (resolved == nullptr || stat(resolved.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return hostPath;
  }
  return resolved.get();
}

std::string DosDirectoryPart(std::string_view dosPath) {
  size_t cut = dosPath.find_last_of("\\/:");
  if (cut == std::string_view::npos) return "";
  return std::string(dosPath.substr(0, cut + 1));
}

std::string DosNamePart(std::string_view dosPath) {
  size_t cut = dosPath.find_last_of("\\/:");
  if (cut == std::string_view::npos) return std::string(dosPath);
  return std::string(dosPath.substr(cut + 1));
}

bool SameHostDirectory(std::string_view a, std::string_view b) {
  if (!IsUsableDosPath(a) || !IsUsableDosPath(b)) return false;
  const std::string hostA = WithoutTrailingSlash(HostPath(a));
  const std::string hostB = WithoutTrailingSlash(HostPath(b));
  struct stat stA, stB;
  if (stat(hostA.c_str(), &stA) == 0 && stat(hostB.c_str(), &stB) == 0) {
    return S_ISDIR(stA.st_mode) && stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
  }
  return hostA == hostB;
}

std::optional<std::string> NameInHostDirectory(const std::string& hostDir, std::string_view name) {
  return LookUpWithoutCase(hostDir, name);
}

std::optional<std::string> NameInHostDirectoryToConfirm(const std::string& hostDir,
                                                        std::string_view name) {
  return LookUpOnTheWay(hostDir, name);
}

std::vector<std::string> HostDirectoryNames(std::string_view hostDir) {
  IndexCache& cache = Cache();
  std::shared_ptr<const DirIndex> index = cache.Get(std::string(hostDir), false);
  if (index == nullptr) return {};
  std::vector<std::string> names;
  names.reserve(index->names.size());
  for (uint32_t n : index->SortedOrder()) names.push_back(index->names[n]);
  return names;
}

void ForgetDirectoryIndexes() {
  Cache().Clear();
}

void SetDirectoryIndexClock(Clock* clock) {
  Cache().UseClock(clock != nullptr ? *clock : HostClock());
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsUnderHostDirectory(const std::string& path, const std::string& dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

std::string HostParent(const std::string& host) {
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

}  // namespace morva
