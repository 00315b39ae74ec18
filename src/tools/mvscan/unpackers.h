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
// afterwards (CheckPlainTree). Each archive is listed first by the lister of the unpacker
// that tests it (unzip -Zt, arj l, lha l, 7z l -slt, lsar -j; nomarch cannot list sizes).
// Every program runs within the RunOptions given (deadline, watch).

#include <optional>
#include <string>
#include <vector>

#include "tools/mvscan/archive_kind.h"
#include "tools/mvscan/archive_listing.h"
#include "tools/mvscan/run_tool.h"

namespace morva {

struct UnpackerUse {
  std::string name;  // the unpacker's program as installed, for messages
  ToolRun run;
  // A test that ran to its end and found the archive damaged (not a limit, a signal, a
  // password or a lack of memory).
  bool corrupted = false;
};

// The Debian packages that would give an unpacker for `kind`, for messages.
std::string UnpackerPackages(ArchiveKind kind);

// Whether an unpacker for `kind` is installed.
bool HaveUnpacker(ArchiveKind kind);

// The path of the program that tests `kind`, as installed; empty when there is none.
std::string InstalledUnpacker(ArchiveKind kind);

struct ArchiveListing {
  UnpackerUse use;                      // the lister; an empty name: none for this kind
  std::optional<ListingTotals> totals;  // what it declared, when it listed and was read
};

// Lists the archive at `path` with the lister of the first unpacker installed for `kind`.
ArchiveListing ListArchive(ArchiveKind kind, const std::string& path, const RunOptions& options);

// Lists the archive at `path` for people to read (names, sizes, dates) with the first
// unpacker installed for `kind`, its output captured within `options`. An empty `name`:
// none is installed.
UnpackerUse ViewArchive(ArchiveKind kind, const std::string& path, const RunOptions& options);

// Tests the archive at `path` (an absolute path) with the first unpacker installed for
// `kind`. An empty `name` in the result: none is installed.
UnpackerUse TestArchive(ArchiveKind kind, const std::string& path, const RunOptions& options);

// Unpacks the archive into the empty directory `dir` (absolute) with the first unpacker
// installed. An empty `name`: none is installed.
UnpackerUse UnpackArchive(ArchiveKind kind, const std::string& path, const std::string& dir,
                          const RunOptions& options);

// Packs everything in directory `dir` (recursively) into a new ZIP archive `out` (an
// absolute path that does not exist yet) with zip. An empty `name`: zip is not installed.
UnpackerUse PackZip(const std::string& dir, const std::string& out, const RunOptions& options);

}  // namespace morva
