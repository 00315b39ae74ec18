#pragma once
// What the two converters share: their console (a typed line in, texts out), the rule
// for directories they write, and the items of the areas they make.

#include <cstdint>
#include <iosfwd>
#include <optional>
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

// Reads one typed line without its line end; nothing at the end of the input (no answer
// at all, which is not an empty answer). When the input is not a terminal nothing echoed
// the Enter, so a line end is written in its place and the next text starts on a line of
// its own; the same at the end of the input.
std::optional<std::string> ReadTypedLine(ConverterConsole& console);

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

// What making texts storable as items of the area table changed in them.
struct TextRepairs {
  bool controls = false;  // control characters replaced by blanks
  bool quotes = false;    // double quotes removed
  bool Any() const { return controls || quotes; }
  // "control characters replaced by blanks", "double quotes removed", or both, joined
  // by ", ".
  std::string Describe() const;
};

// Makes `text` storable as a text item of the area table: every control character (a CR
// or LF would split the area's line, a Ctrl-Z end the file) becomes a blank, and double
// quotes (which would end the item) are dropped. Adds what it changed to `repairs`.
void MakeStorableText(std::string& text, TextRepairs& repairs);

// MakeStorableText for the texts of an area a converter takes from a BBS file and the
// typed line (DlPath, AreaName, UlPath, FilesBbsPath).
TextRepairs MakeStorableArea(AreaEntry& area);

}  // namespace morva
