/*
 * Carries out file and directory operations on DOS paths against the host file system. The
 * operations translate the path first, then make the system call and turn its failure into a
 * DosError, while the two existence tests answer false instead of throwing. CopyFile and a
 * RenameFile that crosses file systems share CopyHostFile, which finishes the copy under a
 * temporary name before it takes the target's place. The current drive and directory are not
 * stored anywhere: they are worked out on each call from the process's working directory, which
 * ChangeDirectory sets for the whole process.
 */
#include "platform/dos_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/dos_error.h"
#include "platform/dos_path.h"

namespace morva {
namespace {

// "/srv/a" gives "/srv", "/a" gives "/", and a bare "a" gives ".", so the result can always be
// followed by a slash and a name.
std::string Parent(const std::string& host) {
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The test for the slash keeps "/srv/cd" from counting as inside "/srv/c".
bool IsUnder(const std::string& path, const std::string& dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// Closes `fd` on every way out of a scope.
struct FdCloser {
  // -1 means nothing to close. Code that closes the descriptor by hand must store -1 here, or the
  // number would be closed twice, perhaps after it was reused.
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies the bytes of `from` into a work file beside `to`, gives it the source's times
// and moves it over `to`: a failure half-way (a full disk) leaves `to` as it was.
void CopyHostFile(const std::string& from, const std::string& toPath, const std::string& what) {
  // Together with the pid this keeps the work names of copies running in one process apart, also
  // across threads.
  static std::atomic<unsigned> counter{0};
  const std::string to = ReplacementTarget(toPath);
  FdCloser in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) ThrowForHostPath(errno, what, from);
  struct stat source;
  if (fstat(in.fd, &source) != 0) ThrowFromErrno(errno, what);
  // Opening a directory for reading succeeds, so the type has to be tested here.
  if (!S_ISREG(source.st_mode)) throw DosError(kPathFileAccessError, what + ": not a file");

  struct stat target;
  const bool targetExists = stat(to.c_str(), &target) == 0;
  // Device and inode together identify a file, so this also catches a second hard link or a
  // symbolic link to the source.
  if (targetExists && target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
    return;  // a file copied onto itself is already what the copy would make
  }
  if (targetExists && S_ISDIR(target.st_mode)) {
    throw DosError(kPathFileAccessError, what + ": target is a directory");
  }
  // As for an open for output: a target that may not be written (a read-only file) is
  // refused, although the rename below would only need the directory's permission.
  if (targetExists && faccessat(AT_FDCWD, to.c_str(), W_OK, AT_EACCESS) != 0) {
    ThrowFromErrno(errno, what);
  }

  // For "/srv/c/A.TXT", pid 812 and a counter of 0 the work file is "/srv/c/.A.TXT.812.0.tmp".
  // Being in the target's directory keeps the final rename within one file system.
  const std::string base = to.substr(to.rfind('/') + 1);
  const std::string work = Parent(to) + "/." + base + "." + std::to_string(getpid()) + "." +
                           std::to_string(counter.fetch_add(1)) + ".tmp";
  // O_EXCL makes the open fail rather than write into a file that already has this name.
  int outFd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (outFd < 0) ThrowForHostPath(errno, what, work);
  FdCloser out{outFd};
  // Never returns. The error is passed by value, so the close and unlink inside cannot change what
  // is reported.
  auto fail = [&](int err) {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(work.c_str());
    ThrowFromErrno(err, what);
  };
  // The mode given to open is cut by the umask; fchmod sets the target's bits exactly.
  if (targetExists && fchmod(out.fd, target.st_mode & 07777) != 0) fail(errno);

  std::string buffer(64 * 1024, '\0');
  for (;;) {
    ssize_t n = read(in.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    const char* data = buffer.data();
    size_t left = static_cast<size_t>(n);
    // A write may take only part: of 65536 bytes with 40000 taken, the next round offers the
    // remaining 25536.
    while (left > 0) {
      ssize_t w = write(out.fd, data, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      // Without this a write that takes nothing would loop forever; it is reported as a full disk.
      if (w == 0) fail(ENOSPC);
      data += w;
      left -= static_cast<size_t>(w);
    }
  }
  // The times are set after the last write, since a write would move the modification time to now.
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (futimens(out.fd, times) != 0) fail(errno);
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (fsync(out.fd) != 0) fail(errno);
  // The descriptor is taken from its guard first, so that the throw below does not close it again.
  // The result of close matters because some file systems report a failed write only then.
  const int closing = out.fd;
  out.fd = -1;
  if (::close(closing) != 0) {
    int err = errno;
    ::unlink(work.c_str());
    ThrowFromErrno(err, what);
  }
  if (rename(work.c_str(), to.c_str()) != 0) {
    int err = errno;
    ::unlink(work.c_str());
    ThrowFromErrno(err, what);
  }
}

}  // namespace

bool FileExists(std::string_view dosPath) {
  if (!IsUsableDosPath(dosPath)) return false;
  struct stat st;
  return stat(HostPath(dosPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void DeleteFile(std::string_view dosPath) {
  const std::string host = HostPathForFile(dosPath, "delete");
  if (unlink(host.c_str()) == 0) return;
  if (errno == ENOENT || errno == ENOTDIR) return;  // not there: nothing to do
  ThrowFromErrno(errno, "delete " + host);
}

void CopyFile(std::string_view fromDosPath, std::string_view toDosPath) {
  const std::string from = HostPathForFile(fromDosPath, "copy");
  const std::string to = HostPathForFile(toDosPath, "copy");
  CopyHostFile(from, to, "copy " + from + " to " + to);
}

void RenameFile(std::string_view fromDosPath, std::string_view toDosPath) {
  const std::string from = HostPathForFile(fromDosPath, "rename");
  const std::string to = HostPathForFile(toDosPath, "rename");
  const std::string what = "rename " + from + " to " + to;
  struct stat source;
  // Comes before the comparison of names, so that renaming a missing file onto itself is still an
  // error. lstat looks at a symbolic link itself, which is also what rename moves.
  if (lstat(from.c_str(), &source) != 0) ThrowForHostPath(errno, what, from);
  if (from == to) return;
  // DOS never renames onto a name that is taken; neither do we (the host would silently
  // drop the other file).
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  // EINVAL can also mean moving a directory into itself; the plain rename below then fails the
  // same way and that error is reported.
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename.
    struct stat target;
    if (lstat(to.c_str(), &target) == 0) {
      if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) return;
      throw DosError(kFileAlreadyExists, what + ": file already exists");
    }
    if (rename(from.c_str(), to.c_str()) == 0) return;
    err = errno;
  }
  if (err == EEXIST) {
    struct stat target;
    if (lstat(to.c_str(), &target) == 0 && target.st_dev == source.st_dev &&
        target.st_ino == source.st_ino) {
      return;  // two names of one file (a change of letter case only)
    }
    throw DosError(kFileAlreadyExists, what + ": file already exists");
  }
  if (err == EXDEV && S_ISREG(source.st_mode)) {
    // Another disk: copy (keeping the date) and delete, as a move across drives does.
    struct stat target;
    // CopyHostFile replaces an existing target, so the rule against taking a used name has to be
    // kept here.
    if (lstat(to.c_str(), &target) == 0) {
      throw DosError(kFileAlreadyExists, what + ": file already exists");
    }
    CopyHostFile(from, to, what);
    // The source goes only once the copy is in place. If it cannot be deleted, both files remain
    // and the caller gets the error.
    if (unlink(from.c_str()) != 0) ThrowFromErrno(errno, what);
    return;
  }
  // The source was found above, so ENOENT is put down to the target's path.
  ThrowForHostPath(err, what, err == ENOENT ? to : from);
}

void SetFileDateTime(std::string_view dosPath, const DosDateTime& when) {
  const std::string host = HostPathForFile(dosPath, "set date");
  tm local{};
  // tm counts years from 1900 and months from 0, so March 1994 becomes 94 and 2.
  local.tm_year = when.year - 1900;
  local.tm_mon = when.month - 1;
  local.tm_mday = when.day;
  local.tm_hour = when.hour;
  local.tm_min = when.minute;
  local.tm_sec = when.second;
  // -1 lets mktime work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1)) {
    throw DosError(kBadFileName, "set date of " + host + ": date out of range");
  }
  // The first entry is the access time, which is left alone; the second sets the modification time
  // to a whole second.
  const timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
  if (utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) {
    ThrowForHostPath(errno, "set date of " + host, host);
  }
}

void MakeDirectory(std::string_view dosPath) {
  const std::string host = HostPathForFile(dosPath, "make directory");
  if (mkdir(host.c_str(), 0777) != 0) ThrowForHostPath(errno, "make directory " + host, host);
}

bool DirectoryExists(std::string_view dosPath) {
  if (!IsUsableDosPath(dosPath)) return false;
  struct stat st;
  return stat(HostPath(dosPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentHostDirectory() {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE only means that the buffer is too small, so it is doubled and tried again.
    if (errno != ERANGE) ThrowFromErrno(errno, "current directory");
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the unused zero bytes off, which would otherwise count as part of the path.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

void ChangeDirectory(std::string_view dosPath) {
  const std::string host = HostPathForFile(dosPath, "change directory");
  if (chdir(host.c_str()) != 0) {
    // CHDIR to a directory that is not there is "path not found" on DOS.
    if (errno == ENOENT)
      throw DosError(kPathNotFound, "change directory " + host + ": path not found");
    ThrowFromErrno(errno, "change directory " + host);
  }
}

namespace {
constexpr char kDriveOrder[] = "CDEFGHIJKLMNOPQRSTUVWXYZAB";

// The drive whose mapping holds `cwd`, or 0.
char DriveOf(const std::string& cwd) {
  // The first match wins, not the longest: with C: on /srv and D: on /srv/d, the directory /srv/d
  // belongs to C:.
  for (const char* d = kDriveOrder; *d != '\0'; ++d) {
    if (IsUnder(cwd, DriveHostDirectory(*d))) return *d;
  }
  return 0;
}
}  // namespace

std::string CurrentDosDrive() {
  const char drive = DriveOf(CurrentHostDirectory());
  return std::string(1, drive == 0 ? 'C' : drive) + ":";
}

std::string CurrentDosDirectory() {
  const std::string cwd = WithoutTrailingSlash(CurrentHostDirectory());
  const char drive = DriveOf(cwd);
  std::string rest = cwd;
  if (drive != 0) {
    const std::string root = DriveHostDirectory(drive);
    // With the drive on /srv/c, /srv/c/DOOR leaves "/DOOR". A root of "/" is not cut off, as that
    // would take the path's leading slash.
    rest = root == "/" ? cwd : cwd.substr(root.size());
  }
  std::string out = CanonicalDosPath(rest);
  // At the drive's root nothing may be left of the path; an empty result becomes a single
  // backslash.
  if (out.empty() || out[0] != '\\') out.insert(out.begin(), '\\');
  return out;
}

std::string GetEnvironment(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy. An
  // unset variable and an empty one look the same to the caller.
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace morva
