#include "tools/mvscan/unpackers.h"

namespace morva {
namespace {

// How one unpacker is called. In the argument lists "{file}" stands for the archive and
// "{dir}" for the directory to unpack into.
struct Unpacker {
  const char* testProgram;
  std::vector<const char*> testArgs;
  const char* unpackProgram;
  std::vector<const char*> unpackArgs;
  bool unpackInDir;  // the unpacker writes into its working directory
};

const Unpacker kUnzip{
    "unzip", {"-tqq", "{file}"}, "unzip", {"-qq", "{file}", "-d", "{dir}"}, false};
const Unpacker kArj{"arj", {"t", "-y", "{file}"}, "arj", {"x", "-y", "{file}", "{dir}/"}, false};
const Unpacker kLha{"lha", {"tq", "{file}"}, "lha", {"xqw={dir}", "{file}"}, false};
const Unpacker kNomarch{"nomarch", {"-t", "{file}"}, "nomarch", {"-U", "{file}"}, true};
const Unpacker k7z{"7z", {"t", "-y", "{file}"}, "7z", {"x", "-y", "-o{dir}", "{file}"}, false};
const Unpacker kUnar{"lsar",
                     {"-t", "-no-recursion", "{file}"},
                     "unar",
                     {"-q", "-no-recursion", "-D", "-o", "{dir}", "{file}"},
                     false};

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

std::vector<std::string> Argv(const std::string& program, const std::vector<const char*>& args,
                              const std::string& file, const std::string& dir) {
  std::vector<std::string> argv{program};
  for (const char* arg : args) {
    std::string text = arg;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{file}", file},
                                     std::pair<std::string, std::string>{"{dir}", dir}}) {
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
    program = FindProgram(forUnpacking ? u->unpackProgram : u->testProgram);
    if (!program.empty()) return u;
  }
  return nullptr;
}

}  // namespace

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

UnpackerUse TestArchive(ArchiveKind kind, const std::string& path) {
  UnpackerUse use;
  const Unpacker* u = FirstInstalled(kind, false, use.name);
  if (u == nullptr) return use;
  use.run = RunTool(Argv(use.name, u->testArgs, path, {}));
  return use;
}

UnpackerUse UnpackArchive(ArchiveKind kind, const std::string& path, const std::string& dir) {
  UnpackerUse use;
  const Unpacker* u = FirstInstalled(kind, true, use.name);
  if (u == nullptr) return use;
  use.run = RunTool(Argv(use.name, u->unpackArgs, path, dir), u->unpackInDir ? dir : "");
  return use;
}

UnpackerUse PackZip(const std::string& dir, const std::string& out) {
  UnpackerUse use;
  use.name = FindProgram("zip");
  if (use.name.empty()) return use;
  // -y stores a symbolic link as a link instead of the file it points to (the tree holds
  // none: it is checked first); -X leaves out owner and extra time fields.
  use.run = RunTool({use.name, "-q", "-r", "-y", "-X", out, "."}, dir);
  return use;
}

}  // namespace morva
