/*
 * Turns the raw bytes of a description file into lines for a file list: one pass splits lines and
 * drops control codes, then widths, blank edges and line count are trimmed in that order.
 */
#include "tools/mvscan/description.h"

namespace morva {

std::vector<std::string> CleanDescription(std::string_view text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes from 128 up pass the test against the blank below.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
      continue;
    }
    if (c == 0x1B) {
      // ESC [ parameters and intermediates, then a final byte from @ to ~; ESC and any one
      // other character.
      if (i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) < 0x40 ||
                                   static_cast<unsigned char>(text[i]) > 0x7E)) {
          if (text[i] == '\r' || text[i] == '\n' || text[i] == 0x1A) {
            // With "ESC [ 1 CR", i goes back to the "1", and the loop's own step lands on the CR,
            // which then ends the line as usual.
            --i;  // a sequence never swallows a line end
            break;
          }
          ++i;
        }
      } else if (i + 1 < text.size() && text[i + 1] != '\r' && text[i + 1] != '\n') {
        ++i;
      }
      continue;
    }
    if (c == '\t') {
      lines.back() += ' ';
    } else if (c >= ' ' && c != 0x7F) {
      lines.back() += static_cast<char>(c);
    }
  }
  for (std::string& line : lines) {
    // Cut before trimming, since the cut itself can leave a blank at the end.
    if (line.size() > kDescriptionColumns) line.resize(kDescriptionColumns);
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
  if (lines.size() > kDescriptionLines) lines.resize(kDescriptionLines);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace morva
