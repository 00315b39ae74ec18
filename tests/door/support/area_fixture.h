#pragma once
// A Door on memory devices with file areas on disk, for the tests of the area menu, the
// listing, the tag list and the lister: areas in a temporary directory, FILES.BBS lists,
// files with chosen sizes and dates, and a way to run a part of the door until it "goes
// to" another place.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "door/areas/area_listing.h"
#include "door/areas/area_session.h"
#include "door/areas/lister_transfers.h"
#include "door/session/console.h"
#include "door/session/leave.h"
#include "door/session/place.h"
#include "door_fixture.h"
#include "formats/text.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva::testing {

// Where a piece of the door went when it ended.
enum class Went { kReturned, kMainMenu, kAreaMenu, kAreaList, kListArea, kSessionEnded };

inline const char* WentName(Went went) {
  switch (went) {
    case Went::kReturned:
      return "returned";
    case Went::kMainMenu:
      return "main menu";
    case Went::kAreaMenu:
      return "area menu";
    case Went::kAreaList:
      return "area list";
    case Went::kListArea:
      return "list area";
    case Went::kSessionEnded:
      return "session ended";
  }
  return "?";
}

inline Went WentTo(Place place) {
  switch (place) {
    case Place::kMainMenu:
      return Went::kMainMenu;
    case Place::kAreaMenu:
      return Went::kAreaMenu;
    case Place::kAreaList:
      return Went::kAreaList;
    case Place::kListArea:
      return Went::kListArea;
  }
  return Went::kReturned;
}

// Runs a part of the door that returns a place: where it went, or kSessionEnded.
inline Went RunUntilSignal(const std::function<Place()>& body) {
  try {
    return WentTo(body());
  } catch (const SessionEnded&) {
    return Went::kSessionEnded;
  }
}

// The lister's transfer keys for tests: each runs its hook (when set) and goes where the
// transfers' command goes after its work (the main menu after a download or an upload, the
// area menu after a virus check).
struct FakeTransfers final : ListerTransfers {
  std::function<void()> download, upload, virusCheck;
  float downloadRatio = -1.0f;  // the ratio the last download was given
  int64_t uploadArea = -1;      // the area the last upload was for
  Place Download(float ratio) override {
    downloadRatio = ratio;
    if (download) download();
    return Place::kMainMenu;
  }
  Place Upload(int64_t listedArea) override {
    uploadArea = listedArea;
    if (upload) upload();
    return Place::kMainMenu;
  }
  Place VirusCheck() override {
    if (virusCheck) virusCheck();
    return Place::kAreaMenu;
  }
};

class AreaFixture : public PartFixture<AreaSession> {
 protected:
  AreaFixture() {
    DoorSettings& s = door.settings;
    s.HotKeys = "E";
    s.AreasPerLine = 3;
    s.MaintSecurity = 100;
    s.VirusScan = "D";
    s.TapeSupport = "D";
    s.FileRatio = 10;
    door.session.TimeLeft = 60;
    door.session.DailyKLeft = 5000;
    door.user.UserLastDate = "12-01-26";
  }

  // A caller with ANSI: GraphicsMode "1" and the colour values set.
  void Ansi() {
    door.session.GraphicsMode = "1";
    SetColorValues(door);
  }

  // Adds an accessible area whose download directory is `dir` under the temporary
  // directory (created), its list FILES.BBS in it. Returns its number.
  int64_t AddArea(const std::string& name, const std::string& dir = "") {
    const std::string sub =
        dir.empty() ? "area" + std::to_string(door.areas.Accessible.size() + 1) : dir;
    std::filesystem::create_directories(tmp.path() / sub);
    AccessibleArea area;
    area.AreaName = name;
    area.DlPath = UpperAscii(CanonicalDosPath(tmp.File(sub))) + "\\";
    area.FilesBbsPath = CanonicalDosPath(tmp.File(sub + "/FILES.BBS"));
    area.FreeArea = "N";
    area.GlobalSearch = "Y";
    door.areas.Accessible.push_back(area);
    return static_cast<int64_t>(door.areas.Accessible.size());
  }
  // `count` areas named "Area 1", "Area 2", ... without directories.
  void AddAreas(int count) {
    for (int i = 1; i <= count; ++i) {
      AccessibleArea area;
      area.AreaName = "Area " + std::to_string(i);
      area.DlPath = "C:\\NOWHERE\\";
      area.FilesBbsPath = "C:\\NOWHERE\\FILES.BBS";
      door.areas.Accessible.push_back(area);
    }
  }

  AccessibleArea& Area(int64_t n) { return door.areas.Accessible[static_cast<size_t>(n - 1)]; }
  std::filesystem::path AreaDir(int64_t n) { return HostPath(Area(n).DlPath); }

  // FILES.BBS of area n, the lines joined with CR LF.
  void WriteList(int64_t n, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::ofstream(HostPath(Area(n).FilesBbsPath), std::ios::binary) << text;
    ForgetDirectoryIndexes();
  }
  // A file of `size` bytes in area n's directory, dated `when`.
  void AddFile(int64_t n, const std::string& name, size_t size,
               const DosDateTime& when = DosDateTime{2026, 12, 10, 9, 30, 0}) {
    const std::filesystem::path path = AreaDir(n) / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    SetFileDateTime(CanonicalDosPath(path.string()), when);
    ForgetDirectoryIndexes();
  }

  // Records, for every caller key the door takes from now on, the row the local cursor
  // stood on when it was taken (the lister puts the cursor on the file it means).
  void TrackCursorAtKeys() {
    keysLeft_ = link.KeysLeft();
    console.SetOnExhausted([this] {
      const size_t left = link.KeysLeft();
      for (size_t i = left; i < keysLeft_; ++i)
        cursorAtKeys.push_back(console.Screen().CursorRow());
      keysLeft_ = left;
    });
  }
  std::vector<int> cursorAtKeys;

  // Runs an area place as the session would: when it leads to the listing of the area
  // chosen, the listing runs next and where that went is the result.
  Went RunAreaPlace(const std::function<Place()>& body) {
    return RunUntilSignal([&] {
      const Place next = body();
      return next == Place::kListArea ? ListArea(door, transfers, ratio) : next;
    });
  }

  // The caller's bytes so far, taken.
  std::string TakeSent() { return link.TakeSent(); }

  TempDir tmp;
  FakeTransfers transfers;
  // The caller's download ratio the listings are given.
  float ratio = 0.0f;

 private:
  size_t keysLeft_ = 0;
};

}  // namespace morva::testing
