#pragma once
// Directory search (find first / find next) with DOS 8.3 wildcards.
//
// Only regular, non-hidden files whose names are valid DOS 8.3 names are seen (a name of
// 1 to 8 characters, optionally a "." and 1 to 3 more, none of them blanks or the DOS
// reserved characters), and they are reported upper-cased, as DOS does. Matching follows
// DOS: the name and extension are matched separately; "?" matches one character or the
// end of the part, "*" the rest of the part; a pattern without "." matches only names
// without an extension ("*" alone is "*." then); "*.*" matches every name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/dos_date_time.h"

namespace morva {

struct FoundFile {
  std::string name;      // upper-cased 8.3 name
  uint32_t size = 0;     // bytes; a file above 4 GB shows 4294967295 (never a wrapped size)
  DosDateTime modified;  // local time; dates before 1980 show as 1980-01-01 00:00:00
};

// What the system's FoundFileInfo gives for a found entry: the name padded with blanks to
// 12 characters, the date as mm-dd-yy, the size in bytes.
struct FoundFileInfo {
  std::string name;
  std::string date;
  uint32_t size = 0;
};
FoundFileInfo GetFoundFileInfo(const FoundFile& found);

// True when `name` (already upper-cased) matches the 8.3 `pattern` by the DOS rules.
bool MatchesDosWildcard(std::string_view pattern, std::string_view name);

// True when `name` is a valid DOS 8.3 file name.
bool IsValidDosName(std::string_view name);

class DirectorySearch {
 public:
  // FindFirst: `dosPattern` is a DOS path whose last component may hold wildcards
  // ("C:\FILES\*.ZIP"). Returns false when nothing matches (including a missing directory).
  bool FindFirst(std::string_view dosPattern);
  // FindFirst(dosDirectory + "*.*") with the files whose names do not match `pattern`
  // (wildcards allowed) left out; the pattern never becomes part of a path. Names are
  // matched before anything else is looked at, so only the matching ones are stat'ed.
  bool FindMatching(std::string_view dosDirectory, std::string_view pattern);
  // FindNext: the next match; false when there is none.
  bool FindNext();
  // The entry last found. Only valid after FindFirst/FindNext returned true.
  const FoundFile& Current() const { return entries_[next_ - 1]; }

 private:
  // The files of host directory `hostDir` whose names match `pattern` and `also`, sorted.
  bool ListMatching(const std::string& hostDir, std::string_view pattern,
                    std::string_view also = "*.*");

  std::vector<FoundFile> entries_;
  size_t next_ = 0;
};

// Looks up one file by exact DOS path (no wildcards) through the directory index: the
// entry when the file exists and is a regular file with a valid 8.3 name.
bool FindFile(std::string_view dosPath, FoundFile& out);

// A DOS directory mapped to its host directory once, for looking up many names in it (a
// file listing): Find(name) answers as FindFile(directory + name) would, without mapping
// the directory again for every name.
class ResolvedDirectory {
 public:
  // `dosDirectory` ends with "\" (or is empty or a drive, as DosDirectoryPart gives).
  explicit ResolvedDirectory(std::string_view dosDirectory);
  bool Find(std::string_view name, FoundFile& out) const;

 private:
  std::string dos_;
  std::string host_;  // without a trailing "/", "" when the directory cannot be mapped
};

}  // namespace morva
