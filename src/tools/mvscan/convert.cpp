/*
 * Builds a ZIP archive from an unpacked tree and puts it in the place of the original.
 * ConvertToZip picks the new name, has the tree packed and the result tested in the scratch
 * directory, then lets CopyIn carry it into the original's directory under a temporary name. Only
 * after that does the archive get its final name, and the original goes last. The caller must have
 * scanned and checked the tree already, and learns the outcome only from the returned text.
 */
#include "tools/mvscan/convert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/ascii.h"
#include "platform/dos/unique_fd.h"
#include "tools/mvscan/archive_kind.h"
#include "tools/mvscan/unpackers.h"

namespace morva {
namespace {

std::string NotConverted(const std::string& why) {
  return "clean, not converted (" + why + "); left as it is";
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

// Copies `from` into a new hidden file in `dir` with mode `mode`; returns its path, or an
// empty text (with nothing left behind) when that failed.
std::string CopyIn(const std::string& from, const std::string& dir, mode_t mode,
                   std::string& error) {
  // The copy is made in the target directory because link() and rename() work only within one file
  // system, and the scratch directory may be on another.
  std::string pattern = dir + "/.mvscan-XXXXXX";
  // mkostemp() overwrites the X's in place, so it needs a writable buffer ended by a NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd out(mkostemp(name.data(), O_CLOEXEC));
  if (!in || !out) {
    error = std::strerror(errno);
    return {};
  }
  const std::string made = name.data();
  // mkostemp() creates the file for its owner only; fchmod() sets the wanted mode regardless of
  // the umask.
  bool ok = fchmod(out.Get(), mode) == 0;
  char buffer[65536];
  while (ok) {
    const ssize_t got = read(in.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = WriteAll(out.Get(), buffer, static_cast<size_t>(got));
  }
  // The data must reach the disk before the caller removes the original, or a crash could lose
  // both.
  ok = ok && fsync(out.Get()) == 0;
  if (!ok) error = std::strerror(errno);
  // Closed by hand because close() can still report a write error; an earlier error is kept in
  // preference to this one.
  if (close(out.Release()) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) {
    unlink(made.c_str());
    return {};
  }
  return made;
}

}  // namespace

std::string ConvertToZip(const std::string& path, const std::string& unpacked,
                         const std::string& scratch) {
  // `path` must hold a slash, or `dir` would come out as the whole path; mvscan's Absolute()
  // provides one.
  const std::string::size_type slash = path.rfind('/');
  const std::string dir = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  const std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return NotConverted("the name has no extension");
  const std::string ext = name.substr(dot + 1);
  // "arj" gives "zip"; "ARJ" and "Arj" give "ZIP". The second test sends an extension without
  // letters, such as "001", to "ZIP" as well.
  const bool lower = LowerAscii(ext) == ext && UpperAscii(ext) != ext;
  const std::string newName = name.substr(0, dot + 1) + (lower ? "zip" : "ZIP");
  const std::string target = dir + "/" + newName;
  // Kinds are told by content, so an ARJ archive may already be called GAME.ZIP; it then finds its
  // own name here and is left alone.
  if (HasName(dir, newName)) return NotConverted(newName + " is there already");

  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return NotConverted(std::strerror(errno));

  // The new archive lies beside the unpacked tree, not in it, so zip does not meet its own output.
  const std::string built = scratch + "/new.zip";
  const UnpackerUse pack = PackZip(unpacked, built);
  if (pack.name.empty()) return NotConverted("zip is not installed: Debian package zip");
  if (!pack.run.Succeeded()) return NotConverted("zip " + DescribeRun(pack.run));
  const UnpackerUse test = TestArchive(ArchiveKind::kZip, built);
  if (test.name.empty()) return NotConverted("no unpacker to test the new ZIP archive");
  if (!test.run.Succeeded()) {
    return NotConverted("the new archive failed its test: " + test.name + " " +
                        DescribeRun(test.run));
  }

  std::string error;
  const std::string hidden = CopyIn(built, dir, st.st_mode & 0777, error);
  if (hidden.empty()) return NotConverted("cannot write in " + dir + ": " + error);
  // link() never replaces a file that appeared meanwhile; a file system without hard
  // links gets a rename after one more look.
  if (link(hidden.c_str(), target.c_str()) != 0) {
    // Saved at once, since the calls that follow can change errno.
    const int linkErrno = errno;
    // rename() would replace an existing file, so it is reached only when link() failed for
    // another reason and the name is still free. It uses up the hidden name, so nothing is left to
    // unlink.
    if (linkErrno == EEXIST || HasName(dir, newName) ||
        rename(hidden.c_str(), target.c_str()) != 0) {
      unlink(hidden.c_str());
      return NotConverted(newName + ": " + std::strerror(linkErrno == EEXIST ? EEXIST : errno));
    }
  } else {
    // After link() the file has two names; this drops the hidden one and leaves the target.
    unlink(hidden.c_str());
  }
  // If the original stays, the new archive is withdrawn, so the directory does not end up with
  // both.
  if (unlink(path.c_str()) != 0) {
    const int unlinkErrno = errno;
    unlink(target.c_str());
    return NotConverted("the original cannot be removed: " +
                        std::string(std::strerror(unlinkErrno)));
  }
  return "clean, converted to " + newName;
}

}  // namespace morva
