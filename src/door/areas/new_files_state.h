#pragma once
// The new-files scan's own state, alive while the scan runs (door.lister.NewFilesScan
// points at it then, and is null otherwise).

#include <array>
#include <cstdint>

namespace morva {

struct NewFilesScanState {
  // Files dated on or after this date key are new (DateKey, file_list.h).
  int64_t NewSinceKey = 0;
  // For each screen row 1 to 25 of the page on the screen: the area (1..N) whose entry
  // was shown starting on that row, 0 for a row no entry started on. The lister tags a
  // file in the area it was shown from, whatever other area holds a file of that name.
  std::array<int64_t, 26> RowArea{};
};

}  // namespace morva
