/*
 * Makes a private temporary directory, removes it again, and inspects what an archive put there.
 * The tree walks use nftw() with FTW_PHYS, so symbolic links are reported as entries and not
 * followed. CheckPlainTree and its callback share two thread-local variables, which are set just
 * before the walk.
 */
#include "tools/mvscan/scratch_dir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace morva {
namespace {

// Returns 0 even when an entry could not be removed, since any other value would stop the walk and
// leave the rest.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

// nftw's callback takes no context: the first entry found wrong is kept here.
thread_local std::string* gFound = nullptr;
thread_local std::string::size_type gPrefix = 0;

int CheckEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_D || type == FTW_DP) return 0;
  if (type == FTW_F && S_ISREG(st->st_mode)) return 0;
  // The part up to the checked directory is cut off for the message; a path no longer than that is
  // shown whole.
  const std::string name = std::strlen(path) > gPrefix ? path + gPrefix : path;
  *gFound = (type == FTW_SL || type == FTW_SLN) ? "a symbolic link: " + name
            : type == FTW_DNR                   ? "an unreadable directory: " + name
            : type == FTW_NS                    ? "an entry that cannot be read: " + name
                                                : "a special file: " + name;
  // Stops the walk at the first bad entry. nftw() hands this 1 back, which CheckPlainTree does not
  // mistake for the -1 of a failed walk.
  return 1;
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  pattern += "/mvscan.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp() fills in the X's in `buffer`, while `pattern` keeps them for the error text.
  if (mkdtemp(buffer.data()) == nullptr) {
    error_ = pattern + ": " + std::strerror(errno);
    return;
  }
  path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  // A failed constructor leaves the path empty, so there is nothing to remove.
  if (Valid()) RemoveTree(path_);
}

void RemoveTree(const std::string& path) {
  // A tree unpacked from an archive may hold directories without write or search
  // permission; give them back to their owner before removing.
  nftw(
      path.c_str(),
      [](const char* entry, const struct stat* st, int type, struct FTW*) {
        // The mask drops the file-type bits and S_IRWXU adds the owner's rights: 0555 becomes
        // 0755.
        if (type == FTW_D) chmod(entry, (st->st_mode & 07777) | S_IRWXU);
        return 0;
      },
      16, FTW_PHYS);
  // FTW_DEPTH visits the contents before their directory, as a directory can be removed only when
  // empty.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string CheckPlainTree(const std::string& dir) {
  std::string found;
  gFound = &found;
  // For "/tmp/x/files" this is 13, so "/tmp/x/files/A.TXT" is reported as "A.TXT".
  gPrefix = dir.size() + 1;
  if (nftw(dir.c_str(), CheckEntry, 16, FTW_PHYS) < 0 && found.empty()) {
    found = std::string("the unpacked files cannot be read: ") + std::strerror(errno);
  }
  // `found` is a local, so the pointer must not outlive this call.
  gFound = nullptr;
  return found;
}

}  // namespace morva
