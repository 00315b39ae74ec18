#pragma once
// The area menu: the "File Directories" screen. It lists the areas the caller may use
// (door.areas.Accessible, numbered from 1), takes the caller's choice and lists that area,
// or, while the sysop moves tagged files, makes it the target of the move. "!" switches
// the sysop's maintenance mode; "=" (or Enter) goes back to the main menu.
//
// Labels: with HotKeys "E" area i is chosen by the one key of code 64 + i (A..Z, then
// "[", "\", "]", "^", "_", "`", a, b, ...); with 33 areas or more the labels include lower
// case and an answer is taken as typed, below that it is upper-cased. A byte holds labels
// for 191 areas; with hot keys on, areas beyond the 191st have no key and are not shown.
// With hot keys off the caller types the area's number (at most 3 characters).
//
// All output goes out with SendInterruptible and the stop keys HotKeySet: a label typed
// while the menu is still being sent stops it and is taken as the answer at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "door/areas/area_session.h"
#include "door/session/place.h"

namespace morva {

// The menu with its header: the entry from the main menu and from every return into the
// area menu. Returns where the session goes next: a choice lists an area (kListArea) or
// completes a move (where the move leads), "=" goes to the main menu; an invalid choice
// shows the menu again.
Place ShowAreaMenu(AreaSession& door);

// The area list and its prompt, without the header (the move asks for its target area
// with it). Returns as ShowAreaMenu; an invalid choice goes to the menu with its header.
Place ShowAreaList(AreaSession& door);

// The stop keys of the area menu: "=!" and, with hot keys on, the labels of all areas.
std::string AreaMenuHotKeys(const AreaSession& door);

// The record of area CurrentArea, or null when CurrentArea is not an accessible area.
const AccessibleArea* CurrentAreaRecord(const AreaSession& door);

// The area number an answer chooses, before the range check: with hot keys on the code of
// its first character minus 64, otherwise its decimal value rounded to a whole number (0
// for a non-number). With fewer than 33 areas the answer is upper-cased first.
int64_t AreaNumberOfAnswer(const AreaSession& door, std::string_view answer);

}  // namespace morva
