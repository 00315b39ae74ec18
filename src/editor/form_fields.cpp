/*
 * Turns exit keys into field numbers and sets up the fields and help lines that the forms hand to
 * GETFIELD and the screen. AskFileName runs a whole prompt of its own, and its caller must have
 * saved the screen rectangle first, because it only restores.
 */
#include "editor/form_fields.h"

#include "editor/screen_ops.h"
#include "formats/text.h"

namespace morva {

int FieldAfterExitKey(uint8_t exitKey, int current, int count) {
  switch (exitKey) {
    case exitkey::kUp:
      return current == 1 ? count : current - 1;
    case exitkey::kPgUp:
      return 1;
    case exitkey::kPgDn:
      return count;
    default:
      // Down has no case of its own and moves like Enter. With 34 fields, 34 leads to 1.
      return current == count ? 1 : current + 1;
  }
}

FieldSpec FormFieldSpec(int row, int col, int width, const char* mask, uint8_t editAttr,
                        uint8_t valueAttr) {
  return FieldSpec{row, col, width, mask, kLightShade, editAttr, valueAttr, 0, 1, 7, 1};
}

std::string HelpLine(int before, std::string_view help, int after, char pad) {
  return std::string(static_cast<size_t>(before), pad) + std::string(help) +
         std::string(static_cast<size_t>(after), pad);
}

std::string AskFileName(EditorConsole& io, int top, std::string_view defaultName,
                        std::string_view extension, uint8_t& exitKey) {
  constexpr uint8_t kNameWindowAttr = 47;
  FramedWindow(io, "", 0, top, 16, top + 4, 54, kNameWindowAttr, kSingleFrame, kShadow, kTone);
  PrintAt(io, "[ Enter Configuration File Name ]", top, 19, kNameWindowAttr);
  const FieldSpec prompt{top + 2, 28, 12, "x", kLightShade, 15, 23, 1, 15, 15, 1};
  std::string name = RightTrim(GETFIELD(io, prompt, defaultName, exitKey));
  RestoreRectangle(io);
  if (name.empty()) return name;
  // The extension is added before the cut, so it survives: "ABCDEFGHIJ" with ".CNF" has 14
  // characters and ends as "CDEFGHIJ.CNF".
  if (name.find('.') == std::string::npos) name += extension;
  if (name.size() > 12) name = name.substr(name.size() - 12);
  return name;
}

}  // namespace morva
