/*
 * Runs a session as a loop over places: each is entered inside a try block, and the exception that
 * ends it selects the next. Handlers only record that choice, so the stack has unwound before
 * another place is entered. Errors go through Trap first, which picks a menu to resume at or
 * leaves the door.
 */
#include "door/app/dispatcher.h"

#include <cstdio>
#include <exception>

#include "door/app/main_menu.h"
#include "door/areas/area_listing.h"
#include "door/areas/area_menu.h"
#include "door/session/control.h"
#include "door/session/error_trap.h"
#include "door/session/leave.h"

namespace morva {

namespace {

[[noreturn]] void EnterPlace(Door& door, SessionPlace place) {
  switch (place) {
    case SessionPlace::kStartupEnd:
      FinishStartup(door);
      // MainMenu does not return, so control never runs on into the area menu case.
      MainMenu(door);
    case SessionPlace::kAreaMenu:
      ShowAreaMenu(door);
    case SessionPlace::kAreaList:
      ShowAreaList(door);
    case SessionPlace::kListArea:
      ListArea(door);
    case SessionPlace::kMainMenu:
      break;
  }
  MainMenuLoop(door);
}

SessionPlace Trap(Door& door, const std::exception& error) {
  try {
    // Every answer other than kAreaMenu resumes at the main menu.
    return ErrorTrap(door, ErrorNumberOf(error)) == ResumeAt::kAreaMenu ? SessionPlace::kAreaMenu
                                                                        : SessionPlace::kMainMenu;
  } catch (const std::exception& inTrap) {
    // The trap itself failed (error.mv cannot be written, say): going on could only loop.
    // The session ends the normal way, handing the user record back.
    std::fprintf(stderr, "morva: error %d, and error %d while reporting it (%s); leaving\n",
                 ErrorNumberOf(error), ErrorNumberOf(inTrap), inTrap.what());
    LeaveDoor(door);
  }
}

}  // namespace

void RunSession(Door& door, SessionPlace first) {
  SessionPlace next = first;
  for (;;) {
    try {
      EnterPlace(door, next);
    } catch (const GoMainMenu&) {
      next = SessionPlace::kMainMenu;
    } catch (const GoAreaMenu&) {
      next = SessionPlace::kAreaMenu;
    } catch (const GoAreaList&) {
      next = SessionPlace::kAreaList;
    } catch (const GoListArea&) {
      next = SessionPlace::kListArea;
    } catch (const std::exception& error) {
      // Called from within a handler, so an exception leaving Trap is not caught by its neighbours
      // here and ends RunSession.
      next = Trap(door, error);
    }
  }
}

int RunDoor(Door& door, const DoorArguments& arguments) {
  try {
    // Inside the try as well, so a session that ends during start-up also gives exit code 0.
    StartDoor(door, arguments);
    RunSession(door);
  } catch (const SessionEnded&) {
  }
  return 0;
}

}  // namespace morva
