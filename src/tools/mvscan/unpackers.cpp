/*
 * Lists, tests, shows and unpacks archives by running outside programs, and packs a directory into
 * a zip. UnpackersFor gives the candidates for a kind in order of preference, FirstInstalled takes
 * the first whose program is found, Argv fills in the paths, and RunTool runs the result within
 * the caller's options. Listing and testing choose by the test program, unpacking by the unpack
 * program and viewing by the view program. There is no second try: when the chosen program fails,
 * its result is what the caller gets.
 */
#include "tools/mvscan/unpackers.h"

#include <algorithm>

#include "platform/os/process.h"
#include "tools/mvscan/archive_listing.h"

namespace morva {
namespace {

// How one unpacker is called. In the argument lists "{file}" stands for the archive and
// "{dir}" for the directory to unpack into.
struct Unpacker {
  const char* listProgram;
  std::vector<const char*> listArgs;
  // Tells ParseListing how to read the output; kNone means that ListArchive does not run a lister
  // at all, and listArgs may stay empty.
  ListingFormat listing;
  const char* testProgram;
  std::vector<const char*> testArgs;
  // May differ from testProgram: lsar tests while unar unpacks, so finding one does not prove the
  // other is there.
  const char* unpackProgram;
  std::vector<const char*> unpackArgs;
  bool unpackInDir;  // the unpacker writes into its working directory
  // Exit statuses of a test that say the unpacker could not do it (memory, a password,
  // a method it lacks), not that the archive is corrupted.
  std::vector<int> cannotTest;
  // The listing for people: names, sizes, dates.
  const char* viewProgram;
  std::vector<const char*> viewArgs;
};

// unzip gets an empty password, so that an encrypted member fails its test instead of
// asking for one.
const Unpacker kUnzip{"unzip",
                      {"-Zt", "{file}"},
                      ListingFormat::kUnzipSummary,
                      "unzip",
                      {"-tqq", "-P", "", "{file}"},
                      "unzip",
                      {"-qq", "-P", "", "{file}", "-d", "{dir}"},
                      false,
                      {4, 5, 6, 7, 50, 80, 81, 82},
                      "unzip",
                      {"-l", "{file}"}};
// The slash after {dir} marks that argument as the directory to unpack into, not as a file to pick
// from the archive.
const Unpacker kArj{"arj",
                    {"l", "-y", "{file}"},
                    ListingFormat::kArj,
                    "arj",
                    {"t", "-y", "{file}"},
                    "arj",
                    {"x", "-y", "{file}", "{dir}/"},
                    false,
                    {5, 8},
                    "arj",
                    {"l", "-y", "{file}"}};
// The directory is part of the command word itself: "xqw={dir}" becomes "xqw=/tmp/x". With no
// statuses set apart, a test that exits with 1 to 125 says the archive is corrupted.
const Unpacker kLha{"lha",
                    {"l", "{file}"},
                    ListingFormat::kLha,
                    "lha",
                    {"tq", "{file}"},
                    "lha",
                    {"xqw={dir}", "{file}"},
                    false,
                    {},
                    "lha",
                    {"l", "{file}"}};
// nomarch lists names only: its unpacking is watched.
const Unpacker kNomarch{"nomarch",
                        {},
                        ListingFormat::kNone,
                        "nomarch",
                        {"-t", "{file}"},
                        "nomarch",
                        {"-U", "{file}"},
                        true,
                        {},
                        "nomarch",
                        {"-lvU", "{file}"}};
// 7z wants the directory joined to -o, without a space between them.
const Unpacker k7z{"7z",
                   {"l", "-slt", "{file}"},
                   ListingFormat::kSevenZip,
                   "7z",
                   {"t", "-y", "{file}"},
                   "7z",
                   {"x", "-y", "-o{dir}", "{file}"},
                   false,
                   {8, 255},
                   "7z",
                   {"l", "{file}"}};
// -no-recursion keeps both programs from opening an archive found inside the archive, and -D stops
// unar from adding a directory of its own around the files.
const Unpacker kUnar{"lsar",
                     {"-j", "-no-recursion", "{file}"},
                     ListingFormat::kLsarJson,
                     "lsar",
                     {"-t", "-no-recursion", "{file}"},
                     "unar",
                     {"-q", "-no-recursion", "-D", "-o", "{dir}", "{file}"},
                     false,
                     {},
                     "lsar",
                     {"-l", "-no-recursion", "{file}"}};

// The order is the preference, with the kind's own tool ahead of the general ones.
// UnpackerPackages names the packages in the same order, so a change here belongs there too. kNone
// gives an empty list, for which the callers find no program.
std::vector<const Unpacker*> UnpackersFor(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      return {&kUnzip, &k7z, &kUnar};
    case ArchiveKind::kArj:
      return {&kArj, &k7z, &kUnar};
    case ArchiveKind::kLzh:
      return {&kLha, &k7z, &kUnar};
    case ArchiveKind::kZoo:
      return {&kUnar};
    case ArchiveKind::kArc:
      return {&kNomarch, &kUnar};
    case ArchiveKind::kRar:
    case ArchiveKind::kSevenZip:
      return {&k7z, &kUnar};
    case ArchiveKind::kNone:
      break;
  }
  return {};
}

// Builds the argument list, with each table entry staying one argument even when the path put into
// it holds spaces. "-o{dir}" with "/tmp/x" gives "-o/tmp/x". Callers that list, test or view pass
// an empty `dir`, as those argument lists hold no "{dir}".
std::vector<std::string> Argv(const std::string& program, const std::vector<const char*>& args,
                              const std::string& file, const std::string& dir) {
  std::vector<std::string> argv{program};
  for (const char* arg : args) {
    std::string text = arg;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{file}", file},
                                     std::pair<std::string, std::string>{"{dir}", dir}}) {
      // Replaces the first occurrence only, which is enough because no entry in the tables names
      // the same key twice.
      const std::string::size_type at = text.find(key);
      if (at != std::string::npos) text.replace(at, key.size(), value);
    }
    argv.push_back(std::move(text));
  }
  return argv;
}

// The first unpacker for `kind` whose test (or unpack) program is installed.
const Unpacker* FirstInstalled(ArchiveKind kind, bool forUnpacking, std::string& program) {
  for (const Unpacker* u : UnpackersFor(kind)) {
    // `program` is overwritten for each candidate, so it holds the path that goes with the
    // returned unpacker, or is empty when none is found.
    program = FindProgram(forUnpacking ? u->unpackProgram : u->testProgram);
    if (!program.empty()) return u;
  }
  return nullptr;
}

}  // namespace

// Package names, which can differ from the programs they bring: lhasa brings lha, p7zip-full
// brings 7z, and unar brings lsar as well.
std::string UnpackerPackages(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      return "unzip, p7zip-full or unar";
    case ArchiveKind::kArj:
      return "arj, p7zip-full or unar";
    case ArchiveKind::kLzh:
      return "lhasa, p7zip-full or unar";
    case ArchiveKind::kArc:
      return "nomarch or unar";
    case ArchiveKind::kRar:
    case ArchiveKind::kSevenZip:
      return "p7zip-full or unar";
    case ArchiveKind::kZoo:
    case ArchiveKind::kNone:
      break;
  }
  return "unar";
}

// Asks for the test program, so a yes means that TestArchive has something to run; UnpackArchive
// makes its own choice.
bool HaveUnpacker(ArchiveKind kind) {
  std::string program;
  return FirstInstalled(kind, false, program) != nullptr;
}

std::string InstalledUnpacker(ArchiveKind kind) {
  std::string program;
  return FirstInstalled(kind, false, program) != nullptr ? program : "";
}

ArchiveListing ListArchive(ArchiveKind kind, const std::string& path, const RunOptions& options) {
  ArchiveListing listing;
  // The lister that goes with the unpacker that tests the archive.
  const Unpacker* u = FirstInstalled(kind, false, listing.use.name);
  // For nomarch this returns with the tester's name in use.name, no run made and the totals
  // untouched, so an archive without totals is not proof of a failed lister.
  if (u == nullptr || u->listing == ListingFormat::kNone) return listing;
  listing.use.name = FindProgram(u->listProgram);
  if (listing.use.name.empty()) return listing;
  // A copy keeps the caller's deadline and other limits; only the output is redirected, to be
  // parsed and not shown.
  RunOptions listOptions = options;
  listOptions.captureOutput = true;
  listOptions.echoOutput = false;
  listing.use.run = RunTool(Argv(listing.use.name, u->listArgs, path, {}), listOptions);
  // Output is parsed after exit status 0 only: a lister that failed or was stopped may have
  // printed part of the entries, and totals from that would be too low.
  if (listing.use.run.Succeeded())
    listing.totals = ParseListing(u->listing, listing.use.run.output);
  return listing;
}

UnpackerUse ViewArchive(ArchiveKind kind, const std::string& path, const RunOptions& options) {
  UnpackerUse use;
  for (const Unpacker* u : UnpackersFor(kind)) {
    use.name = FindProgram(u->viewProgram);
    // Only a missing program moves on to the next candidate. The first one found is run and ends
    // the loop, whether it succeeds or not; with none found the name stays empty.
    if (use.name.empty()) continue;
    RunOptions viewOptions = options;
    viewOptions.captureOutput = true;
    viewOptions.echoOutput = false;
    use.run = RunTool(Argv(use.name, u->viewArgs, path, {}), viewOptions);
    break;
  }
  return use;
}

UnpackerUse TestArchive(ArchiveKind kind, const std::string& path, const RunOptions& options) {
  UnpackerUse use;
  const Unpacker* u = FirstInstalled(kind, false, use.name);
  if (u == nullptr) return use;
  use.run = RunTool(Argv(use.name, u->testArgs, path, {}), options);
  const std::vector<int>& cannot = u->cannotTest;
  // The archive is blamed only when the tester ended by itself with a status that is not set
  // apart. For unzip, 3 means corrupted and 82 does not; a run past its deadline, or one ended by
  // signal 11 (status 139), does not either.
  use.corrupted = use.run.FailedByItself() &&
                  std::find(cannot.begin(), cannot.end(), use.run.status) == cannot.end();
  return use;
}

UnpackerUse UnpackArchive(ArchiveKind kind, const std::string& path, const std::string& dir,
                          const RunOptions& options) {
  UnpackerUse use;
  const Unpacker* u = FirstInstalled(kind, true, use.name);
  if (u == nullptr) return use;
  RunOptions unpackOptions = options;
  // nomarch has no argument for the target, so it is started inside `dir`. A relative `path` would
  // then be looked up there, so it has to be absolute.
  if (u->unpackInDir) unpackOptions.dir = dir;
  use.run = RunTool(Argv(use.name, u->unpackArgs, path, dir), unpackOptions);
  return use;
}

UnpackerUse PackZip(const std::string& dir, const std::string& out, const RunOptions& options) {
  UnpackerUse use;
  use.name = FindProgram("zip");
  if (use.name.empty()) return use;
  // -y stores a symbolic link as a link instead of the file it points to (the tree holds
  // none: it is checked first); -X leaves out owner and extra time fields.
  RunOptions packOptions = options;
  // Packing "." from inside the tree stores names relative to it, without the scratch path. `out`
  // is resolved from there too, so it has to be absolute. zip adds to an archive that already
  // exists under that name.
  packOptions.dir = dir;
  use.run = RunTool({use.name, "-q", "-r", "-y", "-X", out, "."}, packOptions);
  return use;
}

}  // namespace morva
