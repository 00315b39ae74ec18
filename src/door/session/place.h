#pragma once
// Where the session goes next.
//
// Many operations end by "going to" the main menu, the area menu or the area listing
// again. They return the place; one dispatcher loop at the top of the session
// (door/app/dispatcher.h) enters it, so no menu is ever entered from inside a command and a
// long session keeps a flat stack. The end of the session is no place: it is the
// SessionEnded exception of leave.h.

namespace morva {

enum class Place {
  kMainMenu,  // the main menu loop
  kAreaMenu,  // the area menu with its header
  kAreaList,  // the area list without the header (the target of a move)
  kListArea,  // the listing of the current area, from its first line
};

}  // namespace morva
