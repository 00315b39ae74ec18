#include "platform/dos/dos_work_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"

namespace morva {
namespace {

constexpr std::string_view kWorkSuffix = ".tmp";

// The decimal number `text` (digits only, not empty), or -1.
long long DecimalOrMinusOne(std::string_view text) {
  if (text.empty() || text.size() > 18) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The process a work file of `base` belongs to, from its name ".BASE.<pid>.<n>.tmp"; -1
// when `name` is not such a name.
long long WorkFileOwner(std::string_view name, std::string_view base) {
  const std::string prefix = "." + std::string(base) + ".";
  if (!name.starts_with(prefix) || !name.ends_with(kWorkSuffix)) return -1;
  const std::string_view middle =
      name.substr(prefix.size(), name.size() - prefix.size() - kWorkSuffix.size());
  const size_t dot = middle.find('.');
  if (dot == std::string_view::npos || DecimalOrMinusOne(middle.substr(dot + 1)) < 0) return -1;
  const long long pid = DecimalOrMinusOne(middle.substr(0, dot));
  return pid > 0 && pid <= INT_MAX ? pid : -1;
}

// Removes the work files of `base` in `directory` that a process left when it died in the
// middle of a rewrite (killed, or the machine went down), so that they do not pile up
// beside the file. A work file is removed only when no process of its number exists and
// nobody holds the lock every writer keeps on its work file while it writes (a process
// of another machine sharing the disk, whose number means nothing here). Failures are
// ignored: the rewrite itself does not depend on this.
void RemoveDeadWorkFiles(const std::string& directory, std::string_view base) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  const long long self = getpid();
  while (const dirent* entry = readdir(dir)) {
    const long long pid = WorkFileOwner(entry->d_name, base);
    if (pid < 0 || pid == self) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive (or not ours)
    const int fd =
        openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
    ::close(fd);
  }
  closedir(dir);
}

}  // namespace

WorkFile::WorkFile(std::string target, std::string what)
    : target_(std::move(target)), what_(std::move(what)) {
  static std::atomic<unsigned> counter{0};
  const std::string base = target_.substr(target_.rfind('/') + 1);
  path_ = HostParent(target_) + "/." + base + "." + std::to_string(getpid()) + "." +
          std::to_string(counter.fetch_add(1)) + ".tmp";
  struct stat old;
  const bool exists = stat(target_.c_str(), &old) == 0;
  if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    ThrowFromErrno(errno, what_);
  }
  RemoveDeadWorkFiles(HostParent(target_), base);
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) ThrowForHostPath(errno, what_, path_);
  // Held until the work file is closed: it tells a cleaner on another machine that this
  // work file is being written (RemoveDeadWorkFiles).
  flock(fd_, LOCK_EX | LOCK_NB);
  if (exists && S_ISREG(old.st_mode) && fchmod(fd_, old.st_mode & 07777) != 0) {
    const int err = errno;
    ::close(fd_);
    ::unlink(path_.c_str());
    ThrowFromErrno(err, what_);
  }
}

WorkFile::~WorkFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

void WorkFile::Write(std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFromErrno(errno, what_);
    }
    if (n == 0) throw DosError(kDiskFull, what_ + ": nothing written");
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void WorkFile::Commit() {
  if (fsync(fd_) != 0) ThrowFromErrno(errno, what_);
  const int closing = fd_;
  fd_ = -1;
  if (::close(closing) != 0) ThrowFromErrno(errno, what_);
  Rename();
}

int WorkFile::CommitHeld() {
  if (fsync(fd_) != 0) ThrowFromErrno(errno, what_);
  Rename();
  const int held = fd_;
  fd_ = -1;
  return held;
}

void WorkFile::Rename() {
  if (rename(path_.c_str(), target_.c_str()) != 0) ThrowFromErrno(errno, what_);
  committed_ = true;
  // Make the new name itself durable.
  const int dirFd = ::open(HostParent(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace morva
