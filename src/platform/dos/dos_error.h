#pragma once
// Run-time errors. Every host failure that the door, the editor or a converter can meet
// while touching a file is turned into one of the numbered run-time errors of the BASIC
// runtime the system reasons about, and thrown as DosError carrying that number.

#include <stdexcept>
#include <string>

namespace morva {

enum ErrorNumber : int {
  kDeviceIoError = 57,
  kFileNotOpen = 52,  // bad file number: an operation on a file that is closed
  kFileNotFound = 53,
  kBadFileMode = 54,        // an operation the file's open mode does not allow
  kFileAlreadyExists = 58,  // a rename onto a name that is taken
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadRecordNumber = 63,  // record number 0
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
// EACCES/EPERM/EWOULDBLOCK/EROFS/ETXTBSY -> 70, ENOSPC/EDQUOT/EFBIG -> 61, EIO -> 57,
// EMFILE/ENFILE -> 67, ENAMETOOLONG/EINVAL/EILSEQ -> 64, anything else -> 75).
int ErrorNumberFromErrno(int err);

// Throws DosError for errno `err`; `what` names the operation and the path.
[[noreturn]] void ThrowFromErrno(int err, const std::string& what);

// As ThrowFromErrno, for a failure on `hostPath`: a missing file (ENOENT) is 53 when its
// directory exists and 76 when the directory is missing, as DOS tells them apart.
[[noreturn]] void ThrowForHostPath(int err, const std::string& what, const std::string& hostPath);

}  // namespace morva
