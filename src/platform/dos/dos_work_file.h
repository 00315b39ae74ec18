#pragma once
// Replacing a host file as a whole, so that a crash at any moment leaves the old file or
// the new one, never a torn one: the new bytes go to a work file beside it, which is
// synced, renamed over the file, and the directory synced.

#include <string>
#include <string_view>

namespace morva {

class WorkFile {
 public:
  // Creates the work file beside host file `target`: hidden (a leading "."), so that a
  // directory search never shows it, and named uniquely to this process, so that nodes
  // sharing the directory never write into each other's. It takes the permission bits of
  // `target` when that is a regular file. A `target` that exists but may not be written (a
  // read-only file) is refused, as an open for output would be, although the rename needs
  // only the directory's permission. Failures throw DosError; `what` names the operation in
  // their text.
  // The name is ".NAME.<pid>.<n>.tmp". Work files of the same target that a process left
  // when it died during a rewrite are removed first: those whose process no longer
  // exists and whose lock nobody holds (a writer keeps its work file locked while it
  // writes). A live process's work file is never touched.
  WorkFile(std::string target, std::string what);
  // A work file that was not committed is closed and deleted.
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // The open work file, for calls such as futimens.
  int fd() const { return fd_; }
  const std::string& what() const { return what_; }

  // Writes all of `bytes`, retrying short writes. Throws DosError (disk full when nothing
  // can be written).
  void Write(std::string_view bytes);

  // Syncs and closes the work file and renames it over the target. Throws DosError, and
  // the target is then as it was.
  void Commit();
  // As Commit, but the work file stays open under its new name, its lock (exclusive,
  // flock) held from before the name changed: nobody can take the file for use before the
  // caller closes the descriptor returned.
  int CommitHeld();

 private:
  void Rename();  // renames the synced work file over the target
  std::string target_;
  std::string what_;
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace morva
