#include "door/session/leave.h"

#include "door/session/control.h"
#include "platform/link.h"
#include "platform/local_console.h"

namespace morva {

void LeaveDoor(Door& door) {
  // Release writes out what the link still holds before handing the line back.
  if (door.session.RemoteMode) door.link.Release();
  door.local.Refresh();
  throw SessionEnded{};
}

}  // namespace morva
