#pragma once
// The door's whole state: the session part (door/session/session.h), the file areas'
// (door/areas/area_session.h), the transfers' (door/transfers/transfer_session.h) and the
// main menu's. Only the top of the door sees it all; each part below takes its own.

#include "door/transfers/transfer_session.h"

namespace morva {

// The main menu's state.
struct MenuState {
  // Downloads per upload (or K per K), recomputed at every menu entry. The listings and
  // the download request get it from here as a parameter.
  float CurrentRatio = 0.0f;
};

struct Door : TransferSession {
  using TransferSession::TransferSession;

  MenuState menu;
};

}  // namespace morva
