#pragma once
// What the three forms share about their fields: the field an exit key leads to, the way
// a field is edited, its help line, and the prompt for the name of the file to edit.

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/getfield.h"

namespace morva {

// The field (1 to `count`) a form goes to when GETFIELD leaves field `current` with
// `exitKey`: Up the one before, PgUp the first, PgDn the last, Enter and every other key
// the next; round the ends.
int FieldAfterExitKey(uint8_t exitKey, int current, int count);

// A form field at (row, col), `width` wide under `mask`: overwrite mode, the light shade in
// its unused part, `editAttr` while it is edited and `valueAttr` once it is left.
FieldSpec FormFieldSpec(int row, int col, int width, const char* mask, uint8_t editAttr,
                        uint8_t valueAttr);

// A help text placed by the `before` and `after` characters `pad` around it, so that it
// covers the help shown before it.
std::string HelpLine(int before, std::string_view help, int after, char pad = ' ');

// Asks for the name of the file a form edits, in the window "[ Enter Configuration File
// Name ]" whose top line is `top`, offering `defaultName`, and puts back the screen under
// it. The name as the form uses it: blanks at its end dropped (DOS ignores them),
// `extension` appended to a name without one, and then only its last 12 characters kept.
// Empty when nothing was typed. `exitKey` is as GETFIELD leaves it.
std::string AskFileName(EditorConsole& io, int top, std::string_view defaultName,
                        std::string_view extension, uint8_t& exitKey);

}  // namespace morva
