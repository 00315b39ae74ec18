#include "platform/dos/dos_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_work_file.h"

namespace morva {
namespace {

// Closes `fd` on every way out of a scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies the bytes of `from` into a work file beside `to`, gives it the source's times
// and moves it over `to`: a failure half-way (a full disk) leaves `to` as it was.
void CopyHostFile(const std::string& from, const std::string& toPath, const std::string& what) {
  const std::string to = ReplacementTarget(toPath);
  FdCloser in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) ThrowForHostPath(errno, what, from);
  struct stat source;
  if (fstat(in.fd, &source) != 0) ThrowFromErrno(errno, what);
  if (!S_ISREG(source.st_mode)) throw DosError(kPathFileAccessError, what + ": not a file");

  struct stat target;
  const bool targetExists = stat(to.c_str(), &target) == 0;
  if (targetExists && target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
    return;  // a file copied onto itself is already what the copy would make
  }
  if (targetExists && S_ISDIR(target.st_mode)) {
    throw DosError(kPathFileAccessError, what + ": target is a directory");
  }
  WorkFile work(to, what);  // refuses a target that may not be written
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = read(in.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFromErrno(errno, what);
    }
    if (n == 0) break;
    work.Write(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (futimens(work.fd(), times) != 0) ThrowFromErrno(errno, what);
  work.Commit();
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

bool MayWriteFile(std::string_view dosPath) {
  if (!IsUsableDosPath(dosPath)) return false;
  const std::string host = HostPath(dosPath);
  const size_t slash = host.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return errno == ENOENT;
  return faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) == 0;
}

bool SameDateAndSize(std::string_view a, std::string_view b) {
  FoundFile x, y;
  ForgetDirectoryIndexes();
  if (!FindFile(a, x) || !FindFile(b, y)) return false;
  const DosDateTime &p = x.modified, &q = y.modified;
  return x.size == y.size && p.year == q.year && p.month == q.month && p.day == q.day &&
         p.hour == q.hour && p.minute == q.minute && p.second == q.second;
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
  if (lstat(from.c_str(), &source) != 0) ThrowForHostPath(errno, what, from);
  if (from == to) return;
  // DOS never renames onto a name that is taken; neither do we (the host would silently
  // drop the other file).
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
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
    if (lstat(to.c_str(), &target) == 0) {
      throw DosError(kFileAlreadyExists, what + ": file already exists");
    }
    CopyHostFile(from, to, what);
    if (unlink(from.c_str()) != 0) ThrowFromErrno(errno, what);
    return;
  }
  ThrowForHostPath(err, what, err == ENOENT ? to : from);
}

void SetFileDateTime(std::string_view dosPath, const DosDateTime& when) {
  const std::string host = HostPathForFile(dosPath, "set date");
  tm local{};
  local.tm_year = when.year - 1900;
  local.tm_mon = when.month - 1;
  local.tm_mday = when.day;
  local.tm_hour = when.hour;
  local.tm_min = when.minute;
  local.tm_sec = when.second;
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1)) {
    throw DosError(kBadFileName, "set date of " + host + ": date out of range");
  }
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
    if (errno != ERANGE) ThrowFromErrno(errno, "current directory");
    buffer.resize(buffer.size() * 2);
  }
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
  for (const char* d = kDriveOrder; *d != '\0'; ++d) {
    if (IsUnderHostDirectory(cwd, DriveHostDirectory(*d))) return *d;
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
    rest = root == "/" ? cwd : cwd.substr(root.size());
  }
  std::string out = CanonicalDosPath(rest);
  if (out.empty() || out[0] != '\\') out.insert(out.begin(), '\\');
  return out;
}

std::string GetEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace morva
