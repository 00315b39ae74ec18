#include "tools/mvscan/convert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os/ascii.h"
#include "platform/os/end_signal.h"
#include "platform/os/unique_fd.h"
#include "tools/mvscan/archive_kind.h"
#include "tools/mvscan/scratch_dir.h"
#include "tools/mvscan/unpackers.h"

namespace morva {
namespace {

Conversion NotConverted(const std::string& why) {
  return {false, {}, "clean, not converted (" + why + "); left as it is"};
}

// Whether `dir` holds an entry named `name` in any letter case.
bool HasName(const std::string& dir, const std::string& name) {
  // The whole directory is read because a plain stat() for GAME.ZIP would miss a GAME.Zip on a
  // case-sensitive file system.
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return true;  // cannot tell: do not risk a clash
  const std::string wanted = UpperAscii(name);
  bool found = false;
  while (const dirent* entry = readdir(d)) {
    if (UpperAscii(entry->d_name) == wanted) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// write() may take fewer bytes than offered, so the rest is offered again until none is left; a
// write that takes nothing counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// Copies all of `in` to `out`; false (errno set) when that failed or an end signal came.
bool CopyData(int in, int out) {
  char buffer[65536];
  for (;;) {
    if (EndSignal() != 0) {
      errno = EINTR;
      return false;
    }
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return fsync(out) == 0;
    if (!WriteAll(out, buffer, static_cast<size_t>(got))) return false;
  }
}

// Gives `name` in `dir` to a copy of `from` with mode `mode`, never replacing a file of
// that name. The copy is written as an unnamed file (O_TMPFILE) and linked in when it is
// complete, so an mvscan killed meanwhile leaves nothing behind; a file system without
// unnamed files gets a hidden copy (".mvscan-XXXXXX"), locked while it is written (a later
// run removes one whose writer is gone). Returns false with `error` set when that failed,
// leaving nothing behind.
bool PutIn(const std::string& from, const std::string& dir, const std::string& name, mode_t mode,
           std::string& error) {
  const std::string target = dir + "/" + name;
  UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  UniqueFd out(open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (out) {
    if (fchmod(out.Get(), mode) != 0 || !CopyData(in.Get(), out.Get())) {
      error = std::strerror(errno);
      return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(out.Get());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != ENOENT) {
      error = std::strerror(errno);
      return false;
    }
    // No /proc: the hidden copy below.
    if (lseek(in.Get(), 0, SEEK_SET) != 0) {
      error = std::strerror(errno);
      return false;
    }
  }

  std::string pattern = dir + "/.mvscan-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  out.Reset(mkostemp(buffer.data(), O_CLOEXEC));
  if (!out) {
    error = std::strerror(errno);
    return false;
  }
  const std::string hidden = buffer.data();
  bool ok = flock(out.Get(), LOCK_EX) == 0 && fchmod(out.Get(), mode) == 0 &&
            CopyData(in.Get(), out.Get());
  if (!ok) error = std::strerror(errno);
  // link() never replaces a file that appeared meanwhile; a file system without hard
  // links gets a rename after one more look.
  if (ok && link(hidden.c_str(), target.c_str()) != 0) {
    const int linkErrno = errno;
    if (linkErrno == EEXIST || HasName(dir, name) || rename(hidden.c_str(), target.c_str()) != 0) {
      error = std::strerror(linkErrno == EEXIST ? EEXIST : errno);
      ok = false;
    }
  }
  unlink(hidden.c_str());
  return ok;
}

bool HasControlCharacter(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') return true;
  }
  return false;
}

}  // namespace

Conversion ConvertToZip(const std::string& path, const std::string& unpacked,
                        const std::string& scratch, const RunOptions& options) {
  const std::string::size_type slash = path.rfind('/');
  const std::string dir = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  const std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return NotConverted("the name has no extension");
  if (HasControlCharacter(name)) return NotConverted("the name holds a control character");
  const std::string ext = name.substr(dot + 1);
  const bool lower = LowerAscii(ext) == ext && UpperAscii(ext) != ext;
  const std::string newName = name.substr(0, dot + 1) + (lower ? "zip" : "ZIP");
  const std::string target = dir + "/" + newName;
  if (HasName(dir, newName)) return NotConverted(newName + " is there already");

  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return NotConverted(std::strerror(errno));

  const std::string built = scratch + "/new.zip";
  const UnpackerUse pack = PackZip(unpacked, built, options);
  if (pack.name.empty()) return NotConverted("zip is not installed: Debian package zip");
  if (!pack.run.Succeeded()) return NotConverted("zip " + DescribeRun(pack.run));
  const UnpackerUse test = TestArchive(ArchiveKind::kZip, built, options);
  if (test.name.empty()) return NotConverted("no unpacker to test the new ZIP archive");
  if (!test.run.Succeeded()) {
    return NotConverted("the new archive failed its test: " + test.name + " " +
                        DescribeRun(test.run));
  }

  // The new archive takes at most half of what is free beside the upload: the BBS's own
  // files live there.
  struct stat builtSt {};
  const int64_t free = FreeBytes(dir);
  if (stat(built.c_str(), &builtSt) == 0 && free >= 0 && builtSt.st_size > free / 2) {
    return NotConverted("not enough room in " + dir + " for the new archive");
  }
  std::string error;
  if (!PutIn(built, dir, newName, st.st_mode & 0777, error)) {
    return NotConverted("cannot write " + newName + " in " + dir + ": " + error);
  }
  if (unlink(path.c_str()) != 0) {
    const int unlinkErrno = errno;
    unlink(target.c_str());
    return NotConverted("the original cannot be removed: " +
                        std::string(std::strerror(unlinkErrno)));
  }
  return {true, newName, "clean, converted to " + newName};
}

}  // namespace morva
