#include "platform/dos/dos_work_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"

namespace morva {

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
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) ThrowForHostPath(errno, what_, path_);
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
