#pragma once
// GETFIELD: edits one text field in place on the screen. A mask restricts what may be
// typed; input ends with the first key that is not an editing key, and that key is
// reported so that the calling form can decide where to go next.

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/editor_console.h"

namespace morva {

// Exit key codes: the character itself for Enter, Tab and Esc, the scan code for the
// extended keys.
namespace exitkey {
// No key: what the forms give GETFIELD as the exit key before each field. A field left on
// an Alt combination keeps it, and the forms take it, like any key they have no action
// for, as a move to the next field; so an Alt key never repeats the command of the key
// that left the field before.
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kTab = 9, kEnter = 13, kEsc = 27, kShiftTab = 15;
inline constexpr uint8_t kUp = 72, kDown = 80, kPgUp = 73, kPgDn = 81;
inline constexpr uint8_t kF3 = 61, kF4 = 62, kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;
}  // namespace exitkey

struct FieldSpec {
  int row = 1;             // screen row of the field
  int col = 1;             // column of its first character
  int length = 1;          // width: the most characters the text may hold
  std::string mask;        // "I", "W", "F", "A", "a", "B", "YN", "X", "x", "" (see getfield.cpp)
  uint8_t fill = 176;      // shown in the unused part of the field while editing
  uint8_t editAttr = 23;   // text and fill while editing
  uint8_t finalAttr = 30;  // text once the field is left
  int startMode = 0;       // < 1: overwrite, cursor on the first character; else insert at the end
  int insertCursorLine = 1;     // first scan line of the cursor in insert mode
  int overwriteCursorLine = 7;  // ... in overwrite mode (the last line is always 7)
  int sound = 1;                // > 0: refused keys give the error sound
};

// Edits `initial` (cut to the field length) and returns the text without its leading
// blanks. `exitKey` receives the code of the key that ended input; when input ends on an
// Alt combination it keeps the value it had before the call.
std::string GETFIELD(EditorConsole& io, const FieldSpec& spec, std::string_view initial,
                     uint8_t& exitKey);

// True for the Alt combinations (Alt with a letter, a digit or a function key), which end
// a field the way holding Alt down does.
bool IsAltCombination(const std::string& key);

}  // namespace morva
