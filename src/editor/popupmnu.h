#pragma once
// POPUPMNU: a framed list of choices with a moving highlight bar.

#include <cstdint>
#include <string>
#include <vector>

#include "editor/editor_console.h"

namespace morva {

struct MenuSpec {
  std::string title;  // at most width - 2 characters
  int row = 1;        // top row of the window
  int col = 1;        // left column of the window
  int width = 20;
  uint8_t itemAttr = 49;
  uint8_t highlightAttr = 79;
  uint8_t titleAttr = 62;
  int shadowCode = 4;  // as for a framed window: 4 = shadow, 1 = none
  bool sound = true;   // refused keys give the error sound
  int first = 1;       // the item highlighted at first
};

// Shows the menu over the screen, lets the user move the highlight (Up and Down, both
// wrapping round) and returns the item chosen with Enter (1-based), or 0 for Esc. The
// screen under the window is put back afterwards, and `items` come back with their
// leading and trailing blanks removed.
int POPUPMNU(EditorConsole& io, const MenuSpec& spec, std::vector<std::string>& items);

}  // namespace morva
