#pragma once
// A private scratch directory for unpacking an archive, removed with everything in it when
// the owner goes out of scope, and the check that an unpacked tree holds nothing but plain
// files and directories.

#include <string>

namespace morva {

class ScratchDir {
 public:
  // Makes a new directory, readable by its owner only, under $TMPDIR (default /tmp).
  // Valid() is false when that failed; Error() says why.
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool Valid() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

// Removes `path` and everything below it, never following a symbolic link.
void RemoveTree(const std::string& path);

// Checks the tree below `dir`: every entry a regular file or a directory (a symbolic link,
// device or pipe from an archive could make a packer read a host file into the archive).
// Returns an empty text when it is so, otherwise what was found.
std::string CheckPlainTree(const std::string& dir);

}  // namespace morva
