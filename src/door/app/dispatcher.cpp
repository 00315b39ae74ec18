/*
 * Starts a door session and drives it until it ends, with `next` carrying the place to enter from
 * one round of the loop to the following one. A place's return value sets it or, after an error,
 * the choice Trap makes. The loop has no exit of its own: SessionEnded passes its std::exception
 * handler and is caught in RunDoor, so that type must stay outside the std::exception hierarchy.
 */
#include "door/app/dispatcher.h"

#include <exception>
#include <string>

#include "door/app/main_menu.h"
#include "door/areas/area_listing.h"
#include "door/areas/area_menu.h"
#include "door/session/error_trap.h"
#include "door/session/leave.h"
#include "door/session/place.h"
#include "door/transfers/lister_commands.h"
#include "platform/os/diagnostics.h"

namespace morva {

namespace {

Place EnterPlace(Door& door, ListerTransfers& transfers, Place place) {
  switch (place) {
    case Place::kMainMenu:
      return MainMenuLoop(door, transfers);
    case Place::kAreaMenu:
      return ShowAreaMenu(door);
    case Place::kAreaList:
      return ShowAreaList(door);
    case Place::kListArea:
      return ListArea(door, transfers, door.menu.CurrentRatio);
  }
  return Place::kMainMenu;
}

Place Trap(Door& door, const std::exception& error) {
  try {
    return ErrorTrap(door, ErrorNumberOf(error)) == ResumeAt::kAreaMenu ? Place::kAreaMenu
                                                                        : Place::kMainMenu;
  } catch (const std::exception& inTrap) {
    // The trap itself failed (error.mv cannot be written, say): going on could only loop.
    // The session ends the normal way, handing the user record back.
    Diagnose("error " + std::to_string(ErrorNumberOf(error)) + ", and error " +
             std::to_string(ErrorNumberOf(inTrap)) + " while reporting it (" + inTrap.what() +
             "); leaving");
    // Must not return, since Trap has no place to give here; the end of the session passes out
    // through RunSession to RunDoor.
    LeaveDoor(door);
  }
}

}  // namespace

void RunSession(Door& door, ListerTransfers& transfers) {
  bool started = false;
  Place next = Place::kMainMenu;
  for (;;) {
    try {
      if (!started) {
        // Set before the steps run, so an error in them is not retried: the next round enters the
        // place Trap chose.
        started = true;
        FinishStartup(door);
        SetUpMenuColors(door);
      }
      next = EnterPlace(door, transfers, next);
    } catch (const std::exception& error) {
      next = Trap(door, error);
    }
  }
}

int RunDoor(Door& door, const DoorArguments& arguments) {
  ListerTransferCommands transfers(door);
  try {
    StartDoor(door, arguments);
    RunSession(door, transfers);
  } catch (const SessionEnded&) {
  }
  return 0;
}

}  // namespace morva
