#include "platform/dos/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/dos/ascii.h"
#include "platform/dos/dos_error.h"

namespace morva {
namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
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
  std::unordered_map<std::string, std::string> byUpper;  // upper-cased -> name on disk
  std::vector<std::string> names;                        // every name, sorted
};

// Host file systems that keep whole seconds (their nanoseconds read 0) can only be trusted
// two seconds after a change; those with fine timestamps once the kernel's coarse clock
// has moved on, which a few ticks cover.
int64_t RacyWindowNanoseconds(const timespec& modified) {
  return modified.tv_nsec == 0 ? 2000000000 : 50000000;
}

constexpr size_t kMaxIndexes = 64;

class IndexCache {
 public:
  // The index of `hostDir`, fresh as of now; null when the directory cannot be read.
  // With `trustRacy` false a racy index is rebuilt before it is returned.
  std::shared_ptr<const DirIndex> Get(const std::string& hostDir, bool trustRacy) {
    struct stat st;
    if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto it = indexes_.find(hostDir);
    if (it != indexes_.end()) {
      const DirIndex& index = *it->second;
      if (index.device == st.st_dev && index.inode == st.st_ino &&
          SameTime(index.modified, st.st_mtim) && (trustRacy || !index.racy)) {
        it->second->lastUse = ++useCounter_;
        return it->second;
      }
    }
    return Build(hostDir, st);
  }

  std::shared_ptr<const DirIndex> Rebuild(const std::string& hostDir) {
    struct stat st;
    if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    return Build(hostDir, st);
  }

  void Clear() { indexes_.clear(); }

  std::mutex mutex;

 private:
  std::shared_ptr<const DirIndex> Build(const std::string& hostDir, const struct stat& st) {
    auto index = std::make_shared<DirIndex>();
    index->device = st.st_dev;
    index->inode = st.st_ino;
    index->modified = st.st_mtim;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age = Nanoseconds(now) - Nanoseconds(st.st_mtim);
    index->racy = age < RacyWindowNanoseconds(st.st_mtim);

    DIR* dir = opendir(hostDir.c_str());
    if (dir == nullptr) return nullptr;
    while (const dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      index->names.emplace_back(name);
    }
    closedir(dir);
    std::sort(index->names.begin(), index->names.end());
    index->byUpper.reserve(index->names.size());
    // Sorted order makes the choice stable when two names differ only in case: the
    // smallest one (upper-case letters sort first) answers for both.
    for (const std::string& name : index->names) index->byUpper.emplace(UpperAscii(name), name);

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
};

IndexCache& Cache() {
  static IndexCache cache;
  return cache;
}

std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The name on disk in `hostDir` that `name` stands for, when one differs only in case.
std::optional<std::string> LookUpWithoutCase(const std::string& hostDir, std::string_view name) {
  IndexCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  std::shared_ptr<const DirIndex> index = cache.Get(hostDir, true);
  if (index == nullptr) return std::nullopt;
  const std::string upper = UpperAscii(name);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto hit = index->byUpper.find(upper);
    if (hit != index->byUpper.end()) {
      struct stat st;
      if (!index->racy || lstat(JoinHost(hostDir, hit->second).c_str(), &st) == 0) {
        return hit->second;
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

std::string DriveHostDirectory(char drive) {
  std::string name = "MORVA_DRIVE_";
  name += UpperAscii(drive);
  const char* value = std::getenv(name.c_str());
  std::string dir = (value == nullptr || *value == '\0') ? std::string("/") : std::string(value);
  if (dir[0] != '/') dir = JoinHost(CurrentDirectoryText(), dir);
  return WithoutTrailingSlash(dir);
}

std::string CanonicalDosPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string HostPath(std::string_view dosPath) {
  const std::string path = CanonicalDosPath(dosPath);
  size_t pos = 0;
  std::string result;
  size_t floor = 1;  // ".." stops at this length of `result`
  bool relative = false;
  if (path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0])) {
    const std::string root = DriveHostDirectory(path[0]);
    pos = 2;
    result = root;
    // "C:NAME" is relative to the drive's current directory: the process's one when that
    // lies on the drive, its root otherwise.
    if (pos >= path.size() || path[pos] != '\\') {
      const std::string cwd = CurrentDirectoryText();
      if (IsUnderHostDirectory(cwd, root)) result = cwd;
    }
    floor = root.size();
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
    const std::string candidate = JoinHost(result, component);
    if (exists) {
      struct stat st;
      if (lstat(candidate.c_str(), &st) == 0) {
        result = candidate;
      } else if (std::optional<std::string> actual = LookUpWithoutCase(result, component)) {
        result = JoinHost(result, *actual);
      } else {
        result = candidate;
        exists = false;
      }
    } else {
      result = candidate;
    }
  }
  if (!path.empty() && path.back() == '\\' && result.back() != '/') result += '/';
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

std::vector<std::string> HostDirectoryNames(std::string_view hostDir) {
  IndexCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  std::shared_ptr<const DirIndex> index = cache.Get(std::string(hostDir), false);
  if (index == nullptr) return {};
  return index->names;
}

void ForgetDirectoryIndexes() {
  IndexCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.Clear();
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
