#include "platform/dos/dos_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_work_file.h"

namespace morva {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = 26;

const char* ModeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::kInput:
      return "open for input";
    case OpenMode::kOutput:
      return "open for output";
    case OpenMode::kAppend:
      return "open for append";
    case OpenMode::kRandom:
      return "open for record access";
  }
  return "open";
}

void WriteAllAt(int fd, const char* data, size_t size, off_t offset, bool positioned,
                const std::string& host) {
  while (size > 0) {
    ssize_t n = positioned ? pwrite(fd, data, size, offset) : write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFromErrno(errno, "write " + host);
    }
    if (n == 0) throw DosError(kDiskFull, "write " + host + ": nothing written");
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
}

void WriteAll(int fd, std::string_view bytes, const std::string& host) {
  WriteAllAt(fd, bytes.data(), bytes.size(), 0, false, host);
}

}  // namespace

struct DosFile::Impl {
  int fd = -1;
  std::string host;
  OpenMode mode = OpenMode::kInput;
  uint32_t recordLength = 128;

  // Sequential reading: bytes read from the file and not yet handed out, and the file
  // offset of the next read. A Ctrl-Z seen in the data ends the text for good.
  std::string readBuffer;
  size_t readPos = 0;
  off_t readOffset = 0;
  bool readEof = false;
  // Whether a Ctrl-Z ends the text only as the file's last byte (KeepInnerCtrlZ).
  bool ctrlZOnlyLast = false;
  // The first Ctrl-Z in readBuffer at or after readPos (readBuffer.size() when none), as
  // last found; looked for again when the buffer was refilled or readPos passed it.
  size_t nextCtrlZ = 0;
  bool nextCtrlZKnown = false;

  std::string writeBuffer;

  bool CanRead() const { return mode == OpenMode::kInput || mode == OpenMode::kRandom; }
  bool CanWriteText() const { return mode == OpenMode::kOutput || mode == OpenMode::kAppend; }

  void RequireMode(bool allowed, const char* operation) const {
    if (!allowed)
      throw DosError(kBadFileMode, std::string(operation) + " " + host + ": bad file mode");
  }

  void Flush() {
    if (writeBuffer.empty()) return;
    std::string pending;
    pending.swap(writeBuffer);
    WriteAll(fd, pending, host);
  }

  // Makes at least one unread byte available; false at the end of the file.
  bool Fill() {
    if (readPos < readBuffer.size()) return true;
    if (readEof) return false;
    readBuffer.resize(kBufferSize);
    readPos = 0;
    for (;;) {
      ssize_t n = pread(fd, readBuffer.data(), readBuffer.size(), readOffset);
      if (n < 0) {
        if (errno == EINTR) continue;
        readBuffer.clear();
        ThrowFromErrno(errno, "read " + host);
      }
      readBuffer.resize(static_cast<size_t>(n));
      nextCtrlZKnown = false;
      readOffset += n;
      if (n == 0) readEof = true;
      return n > 0;
    }
  }

  // True when the unread byte at readPos is the file's last byte.
  bool AtLastByte() {
    if (readPos + 1 < readBuffer.size()) return false;
    char next;
    for (;;) {
      const ssize_t n = pread(fd, &next, 1, readOffset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowFromErrno(errno, "read " + host);
      return n == 0;
    }
  }

  // Where the unread text in the buffer ends for now: at the next Ctrl-Z, or the end of
  // the buffer. One search per buffer, not one per line.
  size_t TextEnd() {
    if (!nextCtrlZKnown || nextCtrlZ < readPos) {
      const void* found =
          std::memchr(readBuffer.data() + readPos, kCtrlZ, readBuffer.size() - readPos);
      nextCtrlZ = found == nullptr
                      ? readBuffer.size()
                      : static_cast<size_t>(static_cast<const char*>(found) - readBuffer.data());
      nextCtrlZKnown = true;
    }
    return nextCtrlZ;
  }

  // True when the unread byte at readPos is a Ctrl-Z that ends the text.
  bool AtEndMark() { return readBuffer[readPos] == kCtrlZ && (!ctrlZOnlyLast || AtLastByte()); }

  void CloseFd() {
    if (fd >= 0) {
      ::close(fd);  // also releases the flock
      fd = -1;
    }
  }
};

DosFile::DosFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DosFile::Impl& DosFile::Live() {
  // A file closed (or moved from) has no number any more, as a closed DOS handle.
  if (!impl_) throw DosError(kFileNotOpen, "operation on a closed file");
  return *impl_;
}
DosFile::DosFile(DosFile&&) noexcept = default;
DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (impl_) {
      try {
        impl_->Flush();
      } catch (...) {
      }
      impl_->CloseFd();
    }
    impl_ = std::move(other.impl_);
  }
  return *this;
}

DosFile::~DosFile() {
  if (!impl_) return;
  try {
    impl_->Flush();
  } catch (...) {
    // A destructor cannot report; Close() is the way to see write errors.
  }
  impl_->CloseFd();
}

DosFile DosFile::Open(std::string_view dosPath, OpenMode mode, ShareMode share,
                      uint32_t recordLength) {
  auto impl = std::make_unique<Impl>();
  impl->host = HostPathForFile(dosPath, ModeName(mode));
  impl->mode = mode;
  impl->recordLength = recordLength == 0 ? 1 : recordLength;
  const std::string what = std::string(ModeName(mode)) + " " + impl->host;

  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kInput:
      flags |= O_RDONLY;
      break;
    case OpenMode::kOutput:
      // Truncated only once the lock is held: a file another node is using must not be
      // emptied by an open that then fails with a share conflict.
      flags |= O_WRONLY | O_CREAT;
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case OpenMode::kRandom:
      flags |= O_RDWR | O_CREAT;
      break;
  }

  // A locked file may be replaced under its name while we wait for nothing but still got
  // the old one open; after taking the lock, make sure the file is the one at the path.
  for (int attempt = 0;; ++attempt) {
    int fd = ::open(impl->host.c_str(), flags, 0666);
    if (fd < 0) ThrowForHostPath(errno, what, impl->host);
    impl->fd = fd;
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      impl->CloseFd();
      ThrowFromErrno(err, what);
    }
    if (S_ISDIR(st.st_mode)) {
      impl->CloseFd();
      throw DosError(kPathFileAccessError, what + ": is a directory");
    }
    if (share == ShareMode::kNone) break;
    const int operation = (share == ShareMode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do {
      rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int err = errno;
      impl->CloseFd();
      if (err == EWOULDBLOCK)
        throw DosError(kPermissionDenied, what + ": in use by another process");
      ThrowFromErrno(err, what);
    }
    struct stat atPath;
    if (stat(impl->host.c_str(), &atPath) == 0 && atPath.st_dev == st.st_dev &&
        atPath.st_ino == st.st_ino) {
      break;
    }
    impl->CloseFd();
    if (attempt >= 4) throw DosError(kPermissionDenied, what + ": replaced while opening");
  }

  if (mode == OpenMode::kOutput) {
    if (ftruncate(impl->fd, 0) != 0) {
      int err = errno;
      impl->CloseFd();
      ThrowFromErrno(err, what);
    }
  }
  return DosFile(std::move(impl));
}

bool DosFile::ReadLine(std::string& line) {
  line.clear();
  return AppendLines(line, SIZE_MAX, 1, {}) == 1;
}

size_t DosFile::AppendLines(std::string& out, size_t sizeLimit, size_t lineLimit,
                            std::string_view lineEnd) {
  Impl& f = Live();
  f.RequireMode(f.CanRead(), "read");
  f.Flush();
  size_t lines = 0;
  size_t lineStart = out.size();  // where the line being read begins in `out`
  bool inLine = false;            // bytes of a line without its end yet are in `out`
  // A CR directly before the line's end is dropped; the line's end is appended.
  const auto endLine = [&] {
    if (out.size() > lineStart && out.back() == '\r') out.pop_back();
    out.append(lineEnd);
    ++lines;
    inLine = false;
    lineStart = out.size();
  };
  // A line that ends in the buffer as `lineEnd` would end it goes on as it is: such lines
  // are copied in runs.
  const bool crLfKept = lineEnd == "\r\n";
  const bool lfKept = lineEnd == "\n";
  while ((inLine || (lines < lineLimit && out.size() < sizeLimit)) && f.Fill()) {
    const char* begin = f.readBuffer.data() + f.readPos;
    const size_t available = f.readBuffer.size() - f.readPos;
    const size_t textEnd = f.TextEnd() - f.readPos;  // at a Ctrl-Z, if there is one
    size_t run = 0;  // the bytes from `run` to `pos` go to `out` as they are
    size_t pos = 0;
    const auto wantMore = [&] {
      return inLine || (lines < lineLimit && out.size() + (pos - run) < sizeLimit);
    };
    while (pos < textEnd && wantMore()) {
      const void* lf = std::memchr(begin + pos, '\n', textEnd - pos);
      if (!inLine && lf != nullptr) {
        const auto at = static_cast<size_t>(static_cast<const char*>(lf) - begin);
        const bool crBefore = at > pos && begin[at - 1] == '\r';
        if ((crLfKept && crBefore) || (lfKept && !crBefore)) {
          ++lines;
          pos = at + 1;
          continue;
        }
      }
      if (!inLine) lineStart = out.size() + (pos - run);
      if (lf == nullptr) {
        out.append(begin + run, textEnd - run);
        run = pos = textEnd;
        inLine = true;
        break;
      }
      const auto at = static_cast<size_t>(static_cast<const char*>(lf) - begin);
      out.append(begin + run, at - run);
      run = pos = at + 1;
      endLine();
    }
    out.append(begin + run, pos - run);
    lineStart = inLine ? lineStart : out.size();
    f.readPos += pos;
    if (pos < textEnd || textEnd == available) continue;
    if (!inLine && (lines >= lineLimit || out.size() >= sizeLimit)) break;
    // At a Ctrl-Z.
    if (!f.AtEndMark()) {
      // A Ctrl-Z with more bytes after it in a file list: text.
      if (!inLine) lineStart = out.size();
      out += kCtrlZ;
      inLine = true;
      f.readPos += 1;
      continue;
    }
    // The rest of the file is not text: nothing after the Ctrl-Z is ever read.
    f.readOffset -= static_cast<off_t>(f.readBuffer.size() - f.readPos);
    f.readBuffer.clear();
    f.readPos = 0;
    f.readEof = true;
    break;
  }
  if (inLine) endLine();  // a last line without a line end
  return lines;
}

bool DosFile::AtEnd() {
  Impl& f = Live();
  f.RequireMode(f.CanRead(), "read");
  f.Flush();
  if (!f.Fill()) return true;
  return f.AtEndMark();
}

void DosFile::KeepInnerCtrlZ() {
  Live().ctrlZOnlyLast = true;
}

uint64_t DosFile::TextOffset() {
  Impl& f = Live();
  f.Flush();
  return static_cast<uint64_t>(f.readOffset) - (f.readBuffer.size() - f.readPos);
}

void DosFile::SeekText(uint64_t offset) {
  Impl& f = Live();
  f.RequireMode(f.CanRead(), "read");
  f.Flush();
  f.readBuffer.clear();
  f.readPos = 0;
  f.readOffset = static_cast<off_t>(offset);
  f.readEof = false;
}

void DosFile::Write(std::string_view bytes) {
  Impl& f = Live();
  f.RequireMode(f.CanWriteText(), "write");
  f.writeBuffer.append(bytes);
  if (f.writeBuffer.size() >= kBufferSize) f.Flush();
}

void DosFile::WriteLine(std::string_view line) {
  Write(line);
  Write("\r\n");
}

std::string DosFile::ReadAll() {
  Impl& f = Live();
  f.RequireMode(f.CanRead(), "read");
  f.Flush();
  std::string out;
  if (f.readEof && f.readPos >= f.readBuffer.size()) return out;
  out.assign(f.readBuffer, f.readPos, std::string::npos);
  f.readBuffer.clear();
  f.readPos = 0;
  char chunk[kBufferSize];
  for (;;) {
    ssize_t n = pread(f.fd, chunk, sizeof chunk, f.readOffset);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFromErrno(errno, "read " + f.host);
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
    f.readOffset += n;
  }
  f.readEof = true;
  return out;
}

std::string DosFile::ReadRecord(uint32_t n) {
  Impl& f = Live();
  f.RequireMode(f.mode == OpenMode::kRandom, "read record");
  if (n == 0) throw DosError(kBadRecordNumber, "read record 0 of " + f.host);
  std::string out(f.recordLength, '\0');
  const off_t offset = static_cast<off_t>(n - 1) * f.recordLength;
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = pread(f.fd, out.data() + got, out.size() - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowFromErrno(errno, "read record of " + f.host);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

void DosFile::WriteRecord(uint32_t n, std::string_view bytes) {
  Impl& f = Live();
  f.RequireMode(f.mode == OpenMode::kRandom, "write record");
  if (n == 0) throw DosError(kBadRecordNumber, "write record 0 of " + f.host);
  std::string record(bytes.substr(0, f.recordLength));
  record.resize(f.recordLength, '\0');
  const off_t offset = static_cast<off_t>(n - 1) * f.recordLength;
  WriteAllAt(f.fd, record.data(), record.size(), offset, true, f.host);
  // Sequential reads after a record write see the new bytes: drop what is buffered and
  // read again from where the reader stands.
  f.readOffset -= static_cast<off_t>(f.readBuffer.size() - f.readPos);
  f.readBuffer.clear();
  f.readPos = 0;
  f.readEof = false;
}

uint32_t DosFile::RecordLength() const {
  return impl_ ? impl_->recordLength : 0;
}

uint64_t DosFile::Length() {
  Impl& f = Live();
  f.Flush();
  struct stat st;
  if (fstat(f.fd, &st) != 0) ThrowFromErrno(errno, "length of " + f.host);
  return static_cast<uint64_t>(st.st_size);
}

void DosFile::Sync() {
  Impl& f = Live();
  f.Flush();
  if (fsync(f.fd) != 0) ThrowFromErrno(errno, "sync " + f.host);
}

namespace {

// The bytes the signs lock, far past the end of any list: one for a file its holder only
// replaces whole, and from kQueueStart on one for each waiter, at its ticket (microseconds
// of the system's steady clock when it began to wait): the oldest waiter has the lowest
// byte.
constexpr off_t kReplacedWholeByte = off_t{1} << 40;
constexpr off_t kQueueStart = off_t{1} << 41;

bool LockByte(int fd, off_t byte, short type = F_RDLCK) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// True when some other open file description holds a lock on a byte of `length` bytes
// from `start` of the file at `host` (0: to the end of all bytes).
bool RangeLockedAt(const std::string& host, off_t start, off_t length) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  const bool locked = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

}  // namespace

bool DosFile::WaitedForBefore(uint64_t ticket) {
  Impl& f = Live();
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kQueueStart;
  lock.l_len = static_cast<off_t>(ticket);
  return fcntl(f.fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

void DosFile::MarkReplacedOnlyWhole() {
  Impl& f = Live();
  // A file open only for writing takes a write lock on the byte instead.
  LockByte(f.fd, kReplacedWholeByte, f.CanRead() ? F_RDLCK : F_WRLCK);
}

bool DosFile::ReplacedOnlyWhole() {
  Impl& f = Live();
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kReplacedWholeByte;
  lock.l_len = 1;
  return fcntl(f.fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

FileWaitMark::~FileWaitMark() {
  if (fd_ >= 0) ::close(fd_);
}

void FileWaitMark::Renew(std::string_view dosPath) {
  if (ticket_ == 0) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    ticket_ =
        static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
  }
  const std::string host = HostPath(dosPath);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return;
  if (fd_ >= 0 && device_ == st.st_dev && inode_ == st.st_ino) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return;
  struct stat opened;
  if (fstat(fd_, &opened) != 0 || !LockByte(fd_, kQueueStart + static_cast<off_t>(ticket_))) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
}

bool FileWaitMark::OlderWaiting(std::string_view dosPath) const {
  if (ticket_ == 0) return OthersWaitFor(dosPath);
  return RangeLockedAt(HostPath(dosPath), kQueueStart, static_cast<off_t>(ticket_));
}

bool OthersWaitFor(std::string_view dosPath) {
  return RangeLockedAt(HostPath(dosPath), kQueueStart, 0);
}

void DosFile::Close() {
  if (!impl_) return;
  std::unique_ptr<Impl> f = std::move(impl_);
  try {
    f->Flush();
  } catch (...) {
    f->CloseFd();
    throw;
  }
  int fd = f->fd;
  f->fd = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowFromErrno(errno, "close " + f->host);
}

DosFile DosFile::ReplaceHeld(std::string_view dosPath, std::string_view bytes) {
  auto impl = std::make_unique<Impl>();
  impl->host = ReplacementTarget(HostPathForFile(dosPath, "replace"));
  impl->mode = OpenMode::kOutput;
  WorkFile work(impl->host, "replace " + impl->host);
  work.Write(bytes);
  impl->fd = work.CommitHeld();
  return DosFile(std::move(impl));
}

void ReplaceFileContents(std::string_view dosPath, std::string_view bytes) {
  const std::string host = ReplacementTarget(HostPathForFile(dosPath, "replace"));
  WorkFile work(host, "replace " + host);
  work.Write(bytes);
  work.Commit();
}

}  // namespace morva
