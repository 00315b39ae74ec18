/*
 * Reads the typed answer, then turns converter input into area entries whose texts fit the table.
 * Paths go through WithTrailingSeparator before a list name is joined on, and MakeStorableArea
 * runs last, over the finished entry. Repair flags are only ever set, never cleared, so one
 * TextRepairs can gather the changes of several texts.
 */
#include "converters/converter_console.h"

#include <istream>
#include <ostream>

#include "formats/text.h"

namespace morva {

void ClearConverterScreen(ConverterConsole& console) {
  if (console.outputIsTerminal) console.out << "\x1b[2J\x1b[H";
}

std::optional<std::string> ReadTypedLine(ConverterConsole& console) {
  console.out.flush();
  std::string line;
  const bool answered = static_cast<bool>(std::getline(console.in, line));
  if (!answered || !console.inputIsTerminal) console.out << '\n';
  if (!answered) return std::nullopt;
  // getline drops only the LF, so a CRLF line still carries its CR; "\r\n" thus gives an empty
  // answer, not nullopt.
  if (!line.empty() && line.back() == '\r') line.pop_back();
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
  // Built before dlPath is moved from below: "C:\UTIL\" and "files.bbs" give "C:\UTIL\files.bbs".
  std::string filesBbs = dlPath + std::string(listName);
  return AreaEntry{std::move(dlPath),       std::move(name),     security, "XX", "N",
                   std::string(uploadPath), std::move(filesBbs), "Y",      "Y"};
}

std::string TextRepairs::Describe() const {
  std::string text = controls ? "control characters replaced by blanks" : "";
  if (quotes) text += std::string(controls ? ", " : "") + "double quotes removed";
  return text;
}

void MakeStorableText(std::string& text, TextRepairs& repairs) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c == '"') {
      repairs.quotes = true;
    } else if (static_cast<unsigned char>(c) < 32) {
      repairs.controls = true;
      kept += ' ';
    } else {
      kept += c;
    }
  }
  text = std::move(kept);
}

TextRepairs MakeStorableArea(AreaEntry& area) {
  TextRepairs repairs;
  for (std::string* text : {&area.DlPath, &area.AreaName, &area.UlPath, &area.FilesBbsPath}) {
    MakeStorableText(*text, repairs);
  }
  return repairs;
}

}  // namespace morva
