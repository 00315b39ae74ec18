#pragma once
// What the three forms share about their fields: the field an exit key leads to, the way
// a field is edited, its help line, and the rule for a file name typed at a name prompt.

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

// The file name typed at a form's name prompt as the form uses it: blanks at its end
// dropped (DOS ignores them), `extension` appended to a name without one, and then only its
// last 12 characters kept. Empty when nothing was typed.
std::string TypedFileName(std::string_view typed, std::string_view extension);

}  // namespace morva
