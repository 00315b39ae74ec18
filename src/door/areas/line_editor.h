#pragma once
// The line editor: one line of text edited in place on the caller's screen with ANSI
// cursor control, for the sysop's description edit. Cursor left and right, Home and End,
// Backspace, Delete, and an insert/overwrite toggle whose state stands at row 20, column
// 60. Everything is sent in ColorHighlight with SendText; keys come through GetKey.
//
// Keys, tested in this order ("local": the local keyboard's extended keys, "\0" + scan
// code; "remote": the caller's terminal, recognised in a remote session only):
//
//   key        local    remote
//   Enter      CR       CR
//   Left       0,75     ESC [ D, ESC O D, ESC [ 1 ; m D
//   Right      0,77     ESC [ C, ESC O C, ESC [ 1 ; m C
//   Backspace  8        8, 127 (the console gives it as 8)
//   Delete     0,83     ESC [ 3 ~ (the console gives it as 0,83 when its bytes came
//                       together)
//   Insert     0,82     ESC [ 2 ~, and any other key that begins with a character 0
//   Home       0,71     ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~
//   End        0,79     ESC [ K, ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~
//   printable  one character, code 32 to 127
//
// After ESC the whole sequence is read: "[" with its parameters up to the final
// character, "O" with one more character, otherwise one more character (the pair the
// editor has always read after ESC). A sequence not in the table ("[A", "[5~") changes
// nothing.
//
// A text that does not fit in the field scrolls within it: the field shows `width`
// characters of it, moved so that the cursor stays in the field, and is painted again
// whole (ESC [ row ; 1 H, the characters, blanks, the cursor) whenever the text does not
// fit before or after a key. A text that fits is drawn a change at a time, as above. The
// text grows to 1000 characters (a longer one taken over keeps its length); a character
// that would make it longer is not placed.

#include <string>
#include <string_view>

#include "door/areas/area_session.h"

namespace morva {

// Edits `text` in a field of `width` columns that starts at column 1 of screen row `row`
// (the cursor stands there). Returns the text when Enter is pressed. A text of one
// character is not taken over: the edit starts empty.
std::string EditLine(AreaSession& door, std::string_view text, int width, int row = 22);

}  // namespace morva
