/*
 * Opens a list exclusively, reads it whole into memory, lets a caller's function work out new
 * bytes and writes them back before the file is closed, so reading and replacing fall within one
 * hold.
 */
#include "door/areas/list_rewrite.h"

#include "platform/dos/clock.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_system.h"

namespace morva {

namespace {

constexpr int64_t kRetryMs = 50;

DosFile TakeExclusive(Door& door, std::string_view dosPath) {
  int64_t waited = 0;
  for (;;) {
    try {
      return DosFile::Open(dosPath, OpenMode::kInput, ShareMode::kExclusive);
    } catch (const DosError& e) {
      // Only a permission error is waited out; any other goes straight to the caller. Sleeps of 50
      // ms add up to 2000, so the 41st failed open throws.
      if (e.number() != kPermissionDenied || waited >= kBusyListWaitMs) throw;
    }
    door.clock.Sleep(kRetryMs);
    waited += kRetryMs;
  }
}

DosFile OpenList(Door& door, std::string_view dosPath, bool createMissing) {
  if (createMissing && !FileExists(dosPath)) {
    // Created as an empty list; appending creates it the same way.
    DosFile created = DosFile::Open(dosPath, OpenMode::kAppend, ShareMode::kNone);
    created.Close();
  }
  return TakeExclusive(door, dosPath);
}

}  // namespace

HeldList::HeldList(Door& door, std::string_view dosPath, bool createMissing)
    : path_(dosPath), file_(OpenList(door, dosPath, createMissing)), bytes_(file_.ReadAll()) {}

void HeldList::Replace(std::string_view bytes) {
  if (bytes == bytes_) return;
  ReplaceFileContents(path_, bytes);
  bytes_ = std::string(bytes);
}

bool RewriteList(Door& door, std::string_view dosPath,
                 const std::function<std::optional<std::string>(const std::string&)>& transform) {
  HeldList list(door, dosPath);
  const std::optional<std::string> changed = transform(list.Bytes());
  // Worked out before Replace, which makes Bytes() the new text, so that comparing afterwards
  // would find no change.
  const bool replaced = changed && *changed != list.Bytes();
  if (replaced) list.Replace(*changed);
  list.Release();
  return replaced;
}

}  // namespace morva
