#include "door/session/shared_file.h"

#include "platform/dos/clock.h"
#include "platform/dos/dos_error.h"

namespace morva {

namespace {

constexpr int64_t kShareRetryMs = 50;

}  // namespace

DosFile OpenWhenFree(Door& door, std::string_view dosPath, OpenMode mode, ShareMode share,
                     uint32_t recordLength, int64_t waitMs) {
  int64_t waited = 0;
  for (;;) {
    try {
      return DosFile::Open(dosPath, mode, share, recordLength);
    } catch (const DosError& e) {
      if (e.number() != kPermissionDenied || share == ShareMode::kNone || waited >= waitMs) throw;
    }
    door.clock.Sleep(kShareRetryMs);
    waited += kShareRetryMs;
  }
}

bool RewriteListLocked(Door& door, std::string_view listPath, const ListLineRewrite& rewrite,
                       int64_t waitMs) {
  DosFile list = OpenWhenFree(door, listPath, OpenMode::kInput, ShareMode::kExclusive, 128, waitMs);
  std::string bytes;
  bool changed = false;
  std::string line;
  while (list.ReadLine(line)) {
    if (const std::optional<std::string> replaced = rewrite(line)) {
      bytes += *replaced;
      changed = true;
    } else {
      bytes += line;
    }
    bytes += "\r\n";
  }
  // Replaced while the lock on the old list is still held: no other node reads between.
  if (changed) ReplaceFileContents(listPath, bytes);
  list.Close();
  return changed;
}

}  // namespace morva
