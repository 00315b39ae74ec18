#include "door/session/caller_record.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "platform/dos/dos_error.h"
#include "platform/os/diagnostics.h"

namespace morva {

namespace {

// A count as the store takes it: 0 to INT32_MAX. Time taken away (a negative credit) is
// no credit earned.
int64_t StoreCount(int64_t value) {
  return std::clamp<int64_t>(value, 0, INT32_MAX);
}

void Book(Session& door, const std::function<void(CallerStore&)>& booking) {
  if (!door.callers) return;
  try {
    booking(*door.callers);
  } catch (const CallerStoreError& e) {
    // Never taken for a sharing error, which the accounting passes over in silence: a
    // booking given up is reported.
    Diagnose(e.what());
    throw DosError(kDeviceIoError, e.what());
  }
}

}  // namespace

void BookDownloadForCaller(Session& door, int64_t kilobytes, int64_t files) {
  Book(door, [&](CallerStore& store) {
    store.AddDownload(door.session.CallerName, door.session.Today, StoreCount(kilobytes),
                      StoreCount(files));
  });
}

void BookUploadForCaller(Session& door, int64_t kilobytes, int64_t files, int64_t creditMinutes) {
  if (StoreCount(kilobytes) == 0 && StoreCount(files) == 0 && StoreCount(creditMinutes) == 0) {
    return;
  }
  Book(door, [&](CallerStore& store) {
    store.AddUpload(door.session.CallerName, StoreCount(kilobytes), StoreCount(files),
                    StoreCount(creditMinutes));
  });
}

}  // namespace morva
