#pragma once
// The private scratch directory that archives are unpacked into, and what is left of the
// ones whose mvscan died.
//
// A scratch directory is "mvscan.XXXXXX" under a parent the sysop chooses (--scratch,
// MORVA_SCAN_SCRATCH, else $TMPDIR, else /tmp). Its owner holds an flock on the directory
// for as long as it runs and records its pid in the file "owner" inside once it holds the
// lock. The kernel lets go of the lock however the owner ends (kill -9 too) and whoever
// shares the directory (another pid namespace, a recycled pid) sees the same lock, so a
// later run removes a tree exactly when nobody holds its lock: at once when "owner" is
// there, after kStaleAfterSeconds when it is not (a tree that is just being made).

#include <cstdint>
#include <string>

#include "platform/os/unique_fd.h"

namespace morva {

// How long an unlocked scratch tree without its owner record, or an unlocked hidden copy,
// is left alone: the moment between making one and locking it.
inline constexpr int64_t kStaleAfterSeconds = 60;

class ScratchDir {
 public:
  // Makes a new directory, readable by its owner only, in `parent`, and locks it.
  // Valid() is false when that failed; Error() says why.
  explicit ScratchDir(const std::string& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool Valid() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
  UniqueFd lock_;
};

// The parent of scratch directories: `chosen` when not empty, else $TMPDIR, else /tmp.
std::string ScratchParent(const std::string& chosen);

// Removes the scratch trees in `parent` whose owner is gone; returns how many.
int RemoveStaleScratchTrees(const std::string& parent);

// Removes the hidden copies (".mvscan-XXXXXX", a converted archive on its way in) in `dir`
// whose writer is gone: unlocked and unchanged for kStaleAfterSeconds. Returns how many.
int RemoveStaleHiddenCopies(const std::string& dir);

// Removes `path` and everything below it, never following a symbolic link.
void RemoveTree(const std::string& path);

// Checks the tree below `dir`: every entry a regular file or a directory (a symbolic link,
// device or pipe from an archive could make a packer read a host file into the archive).
// Returns an empty text when it is so, otherwise what was found.
std::string CheckPlainTree(const std::string& dir);

// What the tree below `dir` holds: its entries (files and directories, `dir` itself not
// counted) and their bytes (a file's size, or the blocks it takes when that is more).
// The walk stops once either passes its `stop` value.
struct TreeUsage {
  int64_t entries = 0;
  int64_t bytes = 0;
};
TreeUsage MeasureTree(const std::string& dir, int64_t stopEntries, int64_t stopBytes);

// The bytes free to us on the file system holding `path`; -1 when unknown.
int64_t FreeBytes(const std::string& path);

}  // namespace morva
