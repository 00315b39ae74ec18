#pragma once
// The Debian unpackers that test and unpack each kind of archive, and the packer that
// makes the new archive of a conversion. For each kind the first one installed is used.
//
//   ZIP  unzip (unzip), 7z (p7zip-full), lsar/unar (unar)
//   ARJ  arj (arj), 7z, lsar/unar
//   LZH  lha (lhasa), 7z, lsar/unar
//   ZOO  lsar/unar
//   ARC  nomarch (nomarch), lsar/unar          (PAK is read as ARC)
//   RAR  7z, lsar/unar
//   7Z   7z, lsar/unar
//
// Each of these unpackers refuses, or renames, entries whose names would leave the
// directory it unpacks into (absolute names, ".."); the unpacked tree is checked again
// afterwards (tree_check.h).

#include <string>
#include <vector>

#include "tools/mvscan/archive_kind.h"
#include "tools/mvscan/run_tool.h"

namespace morva {

struct UnpackerUse {
  std::string name;  // the unpacker's program as installed, for messages
  ToolRun run;
};

// The Debian packages that would give an unpacker for `kind`, for messages.
std::string UnpackerPackages(ArchiveKind kind);

// Tests the archive at `path` (an absolute path) with the first unpacker installed for
// `kind`. An empty `name` in the result: none is installed.
UnpackerUse TestArchive(ArchiveKind kind, const std::string& path);

// Unpacks the archive into the empty directory `dir` (absolute) with the first unpacker
// installed. An empty `name`: none is installed.
UnpackerUse UnpackArchive(ArchiveKind kind, const std::string& path, const std::string& dir);

// Packs everything in directory `dir` (recursively) into a new ZIP archive `out` (an
// absolute path that does not exist yet) with zip. An empty `name`: zip is not installed.
UnpackerUse PackZip(const std::string& dir, const std::string& out);

}  // namespace morva
