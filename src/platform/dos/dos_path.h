#pragma once
// DOS path text and its host file. The programs keep every path as DOS-style text
// ("C:\FILES\UTIL\", "\" separators, optional drive); mapping to a host path happens only
// at the moment a file is touched.
//
// Mapping rules:
// - "/" is taken as "\" (a sysop may write either C:\BBS\ or /srv/bbs/).
// - A drive "X:" maps to the host directory the drive map gives it (default "/"): the
//   programs read the environment variables MORVA_DRIVE_A ... MORVA_DRIVE_Z at start-up
//   and give the map to the path layer. A path without a drive is relative to the current
//   directory, or to the root when it starts with "\".
// - Every existing component is resolved without regard to case, as DOS would, through a
//   per-directory index of names that is built once and reused while the directory's
//   modification time is unchanged: the exact name when the directory holds it, else
//   another spelling of it; the name as written when the index has neither (a component
//   that does not exist is kept as written, so a new file is created under the name given).
// - Trailing blanks of a component are dropped: DOS pads names with blanks, so
//   "A.ZIP       " (a name as a listing shows it) is A.ZIP.
// - "." and ".." components are taken as on DOS; ".." never climbs above a drive's
//   directory (nor above "/").
// - A drive mapping should be an absolute host path; a relative one is taken from the
//   current directory at the moment of mapping.
// - A DOS path that ends with "\" gives a host path that ends with "/".

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva {

class Clock;

// The host directories of the drives A: to Z:; an empty one is "/".
struct DriveMap {
  std::array<std::string, 26> directories;
  // Maps `drive` (a letter of either case; anything else is ignored) to `hostDirectory`.
  void Set(char drive, std::string hostDirectory);
};

// The drive map of the environment: MORVA_DRIVE_X for every drive X. Read by the programs'
// start-up, once.
DriveMap DriveMapFromEnvironment();

// The drive map the path layer maps drives with from now on (every drive "/" until then).
void SetDriveMap(DriveMap drives);

// Turns "/" into "\" (the one internal form). Nothing else changes.
std::string CanonicalDosPath(std::string_view path);

// The host directory a drive letter maps to (by the drive map, default "/"), absolute and
// without a trailing "/" (except "/" itself).
std::string DriveHostDirectory(char drive);

// The host path for a DOS path, resolved case-insensitively as above. Never fails:
// a component that cannot be resolved is kept as written.
std::string HostPath(std::string_view dosPath);

// HostPath for a caller that looks at the file next (a stat): names found in directory
// indexes that were checked less than a second ago are taken without looking at their
// directories again. When that look finds nothing, or the mapping could not be made so,
// the caller uses HostPath. Nothing when the mapping needs HostPath at once.
std::optional<std::string> HostPathToConfirm(std::string_view dosPath);

// HostPath for a file operation. A path holding a NUL byte is a bad file name (64): the
// host would end the name at the NUL and reach another file ("A.ZIP<NUL>.BAK" is A.ZIP).
// `operation` names the operation in the error text.
std::string HostPathForFile(std::string_view dosPath, std::string_view operation);

// False for a path that cannot name a file (one holding a NUL byte); the predicates below
// and the directory search answer "no such file" for it.
bool IsUsableDosPath(std::string_view dosPath);

// The host file that replacing `hostPath` as a whole (work file, then rename) must write:
// when `hostPath` is a symbolic link to an existing file, the file it points to, so that
// the link stays and the file it shares is the one changed; otherwise `hostPath` itself.
std::string ReplacementTarget(const std::string& hostPath);

// The directory part of a DOS path, up to and including its last "\" or the drive's ":".
// "C:\FILES\A.ZIP" -> "C:\FILES\", "A.ZIP" -> "".
std::string DosDirectoryPart(std::string_view dosPath);

// The name after the last "\" or ":".
std::string DosNamePart(std::string_view dosPath);

// True when two directory paths (DOS text or host path, a trailing separator optional) name
// the same host directory; used to match the host paths that external programs write back
// against the areas' DOS directories. Existing directories are compared by device and
// inode, others by their mapped host path text.
bool SameHostDirectory(std::string_view a, std::string_view b);

// The name on disk in host directory `hostDir` that DOS name `name` (one component)
// stands for, by the rules above: the exact name when the directory holds it, else another
// spelling of it. Nothing when it holds neither or cannot be read.
std::optional<std::string> NameInHostDirectory(const std::string& hostDir, std::string_view name);

// NameInHostDirectory for a caller that looks at the file next (a stat): a name found in
// the directory's index as last built is taken without looking at the directory again
// while the directory was checked less than a second ago. Nothing when that finds nothing
// (the index missing, racy, past its window, or without the name): then the caller asks
// NameInHostDirectory, as it does when the look at the file finds nothing usable.
std::optional<std::string> NameInHostDirectoryToConfirm(const std::string& hostDir,
                                                        std::string_view name);

// The names in a host directory (without "." and ".."), sorted, from the directory index.
// Empty when the directory cannot be read. Used by the directory search.
std::vector<std::string> HostDirectoryNames(std::string_view hostDir);

// Drops the cached directory indexes (for tests that rewrite directories within one
// modification-time tick).
void ForgetDirectoryIndexes();

// The clock the directory indexes' time windows are read on (how long a name is taken on
// trust, whether a directory changed too recently for its index to be trusted): the
// host's until given another, and again after nullptr. `clock` must outlive its use.
void SetDirectoryIndexClock(Clock* clock);

// ---- Text helpers the DOS services share ----

// A host path without its trailing "/" ("/" itself stays).
std::string WithoutTrailingSlash(std::string path);

// Whether host path `path` is `dir` or lies below it (both without a trailing "/").
bool IsUnderHostDirectory(const std::string& path, const std::string& dir);

// The directory part of a host path: "." for a bare name, "/" for a name in the root.
std::string HostParent(const std::string& host);

}  // namespace morva
