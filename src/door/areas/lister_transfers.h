#pragma once
// What the lister needs of the transfers: its download, upload and virus-check keys. The
// file areas declare it and stand below the transfers, which implement it
// (door/transfers/lister_commands.h) on the session they were made for; the top of the
// door passes the transfers' one in, and tests pass a fake. Each command runs after the
// listing was left (its file list is closed, the new-files scan is over) and returns where
// the session goes next.

#include <cstdint>

#include "door/session/place.h"

namespace morva {

class ListerTransfers {
 public:
  // "D": the download request and its transfers, its files checked against `ratio` (the
  // caller's download ratio the listing was given).
  virtual Place Download(float ratio) = 0;
  // "U": an upload into the upload directory of area `listedArea` (1..N: the area listed,
  // or the area of the scan's file tagged last; any other number: none).
  virtual Place Upload(int64_t listedArea) = 0;
  // "V": the caller's virus check.
  virtual Place VirusCheck() = 0;

 protected:
  ~ListerTransfers() = default;
};

}  // namespace morva
