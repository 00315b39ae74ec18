#pragma once
// What the two converters share: their console (a typed line in, texts out), the rule
// for directories they write, and the items of the areas they make.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "formats/area_table.h"

namespace morva {

struct ConverterConsole {
  std::istream& in;
  std::ostream& out;
  bool outputIsTerminal = false;  // the screen is cleared only on a terminal
  bool inputIsTerminal = false;   // a terminal echoes the typed line and its Enter
};

// Clears the screen and homes the cursor when the output is a terminal.
void ClearConverterScreen(ConverterConsole& console);

// Reads one typed line without its line end. The end of the input counts as an empty
// line. When the input is not a terminal nothing echoed the Enter, so a line end is
// written in its place and the next text starts on a line of its own.
std::string ReadTypedLine(ConverterConsole& console);

// A directory with its trailing separator: "\" appended unless it already ends in "\" or
// in "/" (the other spelling of the separator on this system).
std::string WithTrailingSeparator(std::string_view directory);

// The upload directory for every area from the typed line: blanks around it removed
// (a DOS path never begins or ends with one), then the trailing separator.
std::string UploadPathFromTyped(std::string_view typed);

// An area from a BBS's area definition: the download directory gets its trailing
// separator and holds the FILES.BBS list under `listName`; the items the BBS does not give
// get fixed values for the sysop to adjust in the editor (flag "XX", not free, global and
// uploader "Y"). `uploadPath` is used as given.
AreaEntry ConvertedArea(std::string_view directory, std::string name, int32_t security,
                        std::string_view uploadPath, std::string_view listName);

}  // namespace morva
