/*
 * Turns host errno values into numbered DosError exceptions, looking at the file system only to
 * tell a missing file from a missing directory.
 */
#include "platform/dos/dos_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace morva {

DosError::DosError(int number, const std::string& what)
    : std::runtime_error(what), number_(number) {}

int ErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:
    case EROFS:
    case ETXTBSY:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EIO:
      return kDeviceIoError;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return kBadFileName;
    default:
      return kPathFileAccessError;
  }
}

void ThrowFromErrno(int err, const std::string& what) {
  throw DosError(ErrorNumberFromErrno(err), what + ": " + std::strerror(err));
}

void ThrowForHostPath(int err, const std::string& what, const std::string& hostPath) {
  if (err == ENOENT) {
    std::string parent = hostPath;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const size_t slash = parent.rfind('/');
    // The parent is found from the text alone: "/a/b" gives "/a", "/a" gives "/", and a bare "a"
    // gives the current directory.
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    struct stat st;
    // A parent that exists but is no directory also counts as a missing path. `stat` may overwrite
    // errno, which does no harm because `err` holds the original failure.
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      throw DosError(kPathNotFound, what + ": path not found");
    }
  }
  ThrowFromErrno(err, what);
}

}  // namespace morva
