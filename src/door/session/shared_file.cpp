#include "door/session/shared_file.h"

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_system.h"
#include "platform/os/clock.h"

namespace morva {

namespace {

constexpr int64_t kShareRetryMs = 5;

}  // namespace

DosFile OpenWhenFree(Session& door, std::string_view dosPath, OpenMode mode, ShareMode share,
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

namespace {

DosFile TakeList(Session& door, std::string_view dosPath, bool createMissing, int64_t waitMs) {
  if (createMissing && !FileExists(dosPath)) {
    // Created empty, as appending to it would.
    DosFile::Open(dosPath, OpenMode::kAppend, ShareMode::kNone).Close();
  }
  return OpenWhenFree(door, dosPath, OpenMode::kInput, ShareMode::kExclusive, 128, waitMs);
}

}  // namespace

HeldList::HeldList(Session& door, std::string_view dosPath, bool createMissing, int64_t waitMs)
    : path_(dosPath),
      file_(TakeList(door, dosPath, createMissing, waitMs)),
      bytes_(file_.ReadAll()) {}

void HeldList::Replace(std::string_view bytes) {
  if (bytes == bytes_) return;
  // Replaced while the lock on the old list is still held: no other node reads between.
  ReplaceFileContents(path_, bytes);
  bytes_ = std::string(bytes);
}

bool RewriteListText(Session& door, std::string_view listPath, const ListTextRewrite& rewrite,
                     int64_t waitMs) {
  HeldList list(door, listPath, false, waitMs);
  const std::optional<ListText> changed = rewrite(ParseListText(list.Bytes()));
  bool replaced = false;
  if (changed) {
    const std::string bytes = JoinListText(*changed);
    replaced = bytes != list.Bytes();
    list.Replace(bytes);
  }
  list.Release();
  return replaced;
}

bool RewriteListLocked(Session& door, std::string_view listPath, const ListLineRewrite& rewrite,
                       int64_t waitMs) {
  return RewriteListText(
      door, listPath,
      [&rewrite](ListText text) -> std::optional<ListText> {
        bool changed = false;
        for (ListTextLine& line : text.Lines) {
          if (std::optional<std::string> replaced = rewrite(line.Text)) {
            line.Text = std::move(*replaced);
            changed = true;
          }
        }
        if (!changed) return std::nullopt;
        return text;
      },
      waitMs);
}

}  // namespace morva
