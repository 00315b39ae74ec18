#pragma once
// QuickBBS's flsearch.ctl to the door's area table. Each non-empty line is a directory,
// blanks, a security level, blanks and the area's name:
//
//   C:\FILES\UTIL 10 Utility programs
//
// Items QuickBBS does not give get fixed values for the sysop to adjust in the editor.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/area_table.h"

namespace morva {

inline constexpr std::string_view kFlsearchCtlName = "flsearch.ctl";

struct SkippedCtlLine {
  size_t lineNumber = 0;  // 1-based, counting every line of the file
  std::string reason;
};

struct QuickBbsConversion {
  std::vector<AreaEntry> areas;
  std::vector<SkippedCtlLine> skipped;
};

// One line to one area. Returns false with the reason filled in when the line lacks the
// security level or the name. `uploadPath` is used as given.
bool AreaFromCtlLine(std::string_view line, std::string_view uploadPath, AreaEntry& area,
                     std::string& reason);

// Every line in order: empty (or all-blank) lines give nothing, lines that cannot be
// split are listed in `skipped`, the others give one area each.
QuickBbsConversion ConvertFlsearchCtl(const std::vector<std::string>& lines,
                                      std::string_view uploadPath);

}  // namespace morva
