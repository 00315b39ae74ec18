#include "converters/converter_console.h"

#include <istream>
#include <ostream>

#include "formats/text.h"

namespace morva {

void ClearConverterScreen(ConverterConsole& console) {
  if (console.outputIsTerminal) console.out << "\x1b[2J\x1b[H";
}

std::string ReadTypedLine(ConverterConsole& console) {
  console.out.flush();
  std::string line;
  if (!std::getline(console.in, line)) line.clear();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!console.inputIsTerminal) console.out << '\n';
  return line;
}

std::string WithTrailingSeparator(std::string_view directory) {
  if (!directory.empty() && directory.back() == '/') return std::string(directory);
  return WithTrailingBackslash(directory);
}

std::string UploadPathFromTyped(std::string_view typed) {
  return WithTrailingSeparator(Trim(typed));
}

AreaEntry ConvertedArea(std::string_view directory, std::string name, int32_t security,
                        std::string_view uploadPath, std::string_view listName) {
  std::string dlPath = WithTrailingSeparator(directory);
  std::string filesBbs = dlPath + std::string(listName);
  return AreaEntry{std::move(dlPath),       std::move(name),     security, "XX", "N",
                   std::string(uploadPath), std::move(filesBbs), "Y",      "Y"};
}

}  // namespace morva
