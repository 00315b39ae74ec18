/*
 * Looks for each program, socket and database a scan depends on, prints what it finds and sums it
 * up in one exit status. The archive lines only inform: a missing unpacker does not change the
 * result. That rests on canScan, which is set when clamd answers with a version, or else when
 * clamscan is installed and its database path holds at least one database file.
 */
#include "tools/mvscan/setup_check.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os/process.h"
#include "tools/mvscan/archive_kind.h"
#include "tools/mvscan/clamd_scan.h"
#include "tools/mvscan/run_tool.h"
#include "tools/mvscan/unpackers.h"

namespace morva {
namespace {

void Line(const std::string& text) {
  std::printf("%s\n", text.c_str());
}

// Goes by the end of the name, in lower case only: "main.cvd" counts, "freshclam.dat" does not.
bool IsDatabaseName(const std::string& name) {
  for (const char* ext : {".cvd", ".cld", ".cud", ".hdb", ".hsb", ".mdb", ".msb", ".ndb", ".ldb",
                          ".cdb", ".yar", ".yara", ".ign2", ".fp", ".sfp", ".pdb", ".wdb"}) {
    if (name.ends_with(ext)) return true;
  }
  return false;
}

// How many database files `path` (a file or a directory) gives clamscan.
int DatabaseFiles(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  // A path that names a single file counts as one database whatever its ending; the endings matter
  // only inside a directory.
  if (S_ISREG(st.st_mode)) return 1;
  int count = 0;
  if (DIR* d = opendir(path.c_str())) {
    while (const dirent* entry = readdir(d)) count += IsDatabaseName(entry->d_name) ? 1 : 0;
    closedir(d);
  }
  return count;
}

}  // namespace

int CheckSetup(const SetupRequest& request) {
  for (const ArchiveKind kind :
       {ArchiveKind::kZip, ArchiveKind::kArj, ArchiveKind::kLzh, ArchiveKind::kArc,
        ArchiveKind::kZoo, ArchiveKind::kRar, ArchiveKind::kSevenZip}) {
    const std::string program = InstalledUnpacker(kind);
    const std::string kindName = ArchiveKindName(kind) + (kind == ArchiveKind::kArc ? "/PAK" : "");
    Line(kindName + " archives: " +
         (program.empty() ? "no unpacker (install " + UnpackerPackages(kind) + ")" : program));
  }
  // Without a virus scan neither clamd nor clamscan is needed, so this ends with 0 before they are
  // looked for, even when no unpacker was found.
  if (request.archiveTestOnly) {
    Line("no virus scan (--archive-test-only): archives are tested only");
    return 0;
  }
  bool canScan = false;
  if (request.useClamd) {
    if (request.clamdSocket.empty()) {
      Line(std::string("clamd: ") + kClamdConf + " names no LocalSocket");
    } else {
      std::string error;
      const std::string version = ClamdVersion(request.clamdSocket, 5000, error);
      // An empty version means that clamd gave no answer, and `error` then goes into the line.
      // This is not final: clamscan may still set canScan below.
      canScan = !version.empty();
      Line("clamd at " + request.clamdSocket + ": " +
           (canScan ? version : "no answer (" + error + "); clamscan is used instead"));
    }
  }
  const char* named = std::getenv("MORVA_CLAMSCAN");
  // An empty MORVA_CLAMSCAN counts as not set.
  const std::string program = named != nullptr && *named != '\0' ? named : "clamscan";
  const std::string clamscan = FindProgram(program);
  const std::string database = request.database.empty() ? "/var/lib/clamav" : request.database;
  const int files = DatabaseFiles(database);
  Line("clamscan: " + (clamscan.empty() ? program + " not found (install clamav)" : clamscan));
  // With clamd answering, an empty database only spoils the fallback; without it, nothing can be
  // scanned, so the text differs.
  const std::string none =
      canScan ? "none (clamscan, used when clamd does not answer, would find no database)"
              : "none (freshclam fetches one; until then every upload is \"could not check\")";
  Line("signature database " + database + ": " +
       (files > 0 ? std::to_string(files) + " file" + (files > 1 ? "s" : "") : none));
  // clamscan needs both its program and a database; either one alone leaves the setup not ready.
  if (!canScan && !clamscan.empty() && files > 0) canScan = true;
  Line(canScan ? "ready: uploads can be scanned"
               : "not ready: every upload would be \"could not check\"");
  return canScan ? 0 : 2;
}

}  // namespace morva
