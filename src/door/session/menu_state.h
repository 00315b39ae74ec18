#pragma once
// The main menu's part of the Door record (door/app owns it). It lies in door/session
// because the Door record aggregates it by value; the lister and the download request
// read the ratio it keeps.

namespace morva {

// Main-menu state.
struct MenuState {
  // Downloads per upload (or K per K), recomputed at every menu entry.
  float CurrentRatio = 0.0f;
};

}  // namespace morva
