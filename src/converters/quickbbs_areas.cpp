/*
 * Splits each text line at its first two runs of blanks into directory, security level and name,
 * and hands the parts to ConvertedArea. A line with too few parts becomes a skipped entry with a
 * reason, and the conversion goes on with the next one.
 */
#include "converters/quickbbs_areas.h"

#include "converters/converter_console.h"
#include "formats/text.h"

namespace morva {

bool AreaFromCtlLine(std::string_view line, std::string_view uploadPath, AreaEntry& area,
                     std::string& reason) {
  // Blanks around the line are not part of any item: a leading blank would otherwise
  // leave the directory empty and shift the security into it.
  const std::string text = Trim(line);
  const size_t b = text.find(' ');
  if (b == std::string::npos) {
    reason = "no security level and no area name after the directory";
    return false;
  }
  // With "C:\FILES\UTIL 10 Utility programs", b is 13, rest is "10 Utility programs" and d is 2;
  // the name keeps its inner blanks.
  const std::string rest = LeftTrim(std::string_view(text).substr(b));
  const size_t d = rest.find(' ');
  if (d == std::string::npos) {
    reason = "no area name after the security level";
    return false;
  }
  const std::string_view directory = std::string_view(text).substr(0, b);
  const std::string_view security = std::string_view(rest).substr(0, d);
  area = ConvertedArea(Trim(directory), Trim(std::string_view(rest).substr(d)),
                       ClampToInt32(BasicVal(security)), uploadPath, "Files.bbs");
  return true;
}

QuickBbsConversion ConvertFlsearchCtl(const std::vector<std::string>& lines,
                                      std::string_view uploadPath) {
  QuickBbsConversion result;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Trim(lines[i]).empty()) continue;
    AreaEntry area;
    std::string reason;
    if (AreaFromCtlLine(lines[i], uploadPath, area, reason)) {
      result.areas.push_back(std::move(area));
    } else {
      // Blank lines advance i too, so the number matches the line in the file.
      result.skipped.push_back({i + 1, std::move(reason)});
    }
  }
  return result;
}

}  // namespace morva
