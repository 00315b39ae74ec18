#pragma once
// Run-time errors. Every host failure that the door, the editor or a converter can meet
// while touching a file is turned into one of the numbered run-time errors of the BASIC
// runtime the system reasons about, and thrown as DosError carrying that number.

#include <stdexcept>
#include <string>

namespace morva {

enum ErrorNumber : int {
  kDeviceIoError = 57,
  kFileNotFound = 53,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,  // also a share (lock) conflict with another node
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

class DosError : public std::runtime_error {
 public:
  DosError(int number, const std::string& what);
  int number() const { return number_; }

 private:
  int number_;
};

// Maps an errno value to the run-time error number (ENOENT -> 53, ENOTDIR -> 76,
// EACCES/EPERM/EWOULDBLOCK -> 70, ENOSPC -> 61, EIO -> 57, EMFILE/ENFILE -> 67,
// ENAMETOOLONG/EINVAL -> 64, anything else -> 75).
int ErrorNumberFromErrno(int err);

// Throws DosError for errno `err`; `what` names the operation and the path.
[[noreturn]] void ThrowFromErrno(int err, const std::string& what);

}  // namespace morva
