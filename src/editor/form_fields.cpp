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

std::string TypedFileName(std::string_view typed, std::string_view extension) {
  std::string name = RightTrim(typed);
  if (name.empty()) return name;
  if (name.find('.') == std::string::npos) name += extension;
  if (name.size() > 12) name = name.substr(name.size() - 12);
  return name;
}

}  // namespace morva
