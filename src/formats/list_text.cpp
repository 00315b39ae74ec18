/*
 * Cuts a file list into lines and joins them again byte for byte. The parser takes a final Ctrl-Z
 * off first, then splits at each LF and stores the line end beside the text, so the joiner can
 * write it out unchanged.
 */
#include "formats/list_text.h"

namespace morva {

namespace {

constexpr char kCtrlZ = 26;

}  // namespace

ListText ParseListText(std::string_view bytes) {
  ListText text;
  if (!bytes.empty() && bytes.back() == kCtrlZ) {
    text.EofMark = true;
    bytes.remove_suffix(1);
  }
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t lf = bytes.find('\n', at);
    ListTextLine line;
    if (lf == std::string_view::npos) {
      line.Text = std::string(bytes.substr(at));
      at = bytes.size();
    } else {
      // The test lf > at keeps an empty line from looking at the byte before its own start: in
      // "\n\n" both lines get the end "\n".
      const bool cr = lf > at && bytes[lf - 1] == '\r';
      line.Text = std::string(bytes.substr(at, lf - at - (cr ? 1 : 0)));
      line.End = cr ? "\r\n" : "\n";
      at = lf + 1;
    }
    text.Lines.push_back(std::move(line));
  }
  return text;
}

std::string JoinListText(const ListText& text) {
  std::string bytes;
  for (size_t i = 0; i < text.Lines.size(); ++i) {
    const ListTextLine& line = text.Lines[i];
    bytes += line.Text;
    bytes += line.End.empty() && i + 1 < text.Lines.size() ? std::string("\r\n") : line.End;
  }
  if (text.EofMark) bytes += static_cast<char>(kCtrlZ);
  return bytes;
}

void AppendListLines(ListText& text, const std::vector<ListTextLine>& lines) {
  if (lines.empty()) return;
  if (!text.Lines.empty() && text.Lines.back().End.empty()) text.Lines.back().End = "\r\n";
  // The loop works on copies, so filling in a line end leaves the caller's list unchanged.
  for (ListTextLine line : lines) {
    if (line.End.empty()) line.End = "\r\n";
    text.Lines.push_back(std::move(line));
  }
}

}  // namespace morva
