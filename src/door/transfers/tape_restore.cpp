#include "door/transfers/tape_restore.h"

#include "door/session/external.h"
#include "formats/text.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"

namespace morva {

std::string TapeRestoreListName(const TransferSession& door) {
  return NodeWorkFileName(door, "temp", "lst");
}

void RemoveRestoredFiles(TransferSession& door) {
  door.transfer.TapeFilesRestored = false;
  // The list of this node's restores (its name carries the node and the process).
  const std::string restored = TapeRestoreListName(door);
  if (FileExists(restored)) {
    DosFile list = DosFile::Open(restored, OpenMode::kInput, ShareMode::kShared);
    std::string line;
    while (list.ReadLine(line)) {
      // Read back as comma-separated items; a name never holds a comma.
      size_t start = 0;
      for (;;) {
        const size_t comma = line.find(',', start);
        const std::string item = Trim(
            line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty()) DeleteFile(door.settings.TapeDir + item);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    list.Close();
  }
  DeleteFile(restored);
}

}  // namespace morva
