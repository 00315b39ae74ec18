#pragma once
// Drive mappings for tests, as a program's start-up gives them from MORVA_DRIVE_X.

#include <string>

#include "platform/dos/dos_path.h"

namespace morva::testing {

// The mappings the tests made so far.
inline DriveMap& TestDrives() {
  static DriveMap drives;
  return drives;
}

// Maps `drive` to `hostDirectory` beside the mappings made so far ("" maps it to "/").
inline void MapDrive(char drive, const std::string& hostDirectory) {
  TestDrives().Set(drive, hostDirectory);
  SetDriveMap(TestDrives());
}

// Every drive back to "/".
inline void UnmapDrives() {
  TestDrives() = DriveMap{};
  SetDriveMap(DriveMap{});
}

}  // namespace morva::testing
