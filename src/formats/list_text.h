#pragma once
// A file list as bytes, cut into lines so that a rewrite can change some lines and keep
// every other byte as it was: each line keeps its own line end (CR LF, a lone LF, or none
// for a last line without one), and a Ctrl-Z that is the file's very last byte stays the
// end-of-file mark. A Ctrl-Z anywhere else is text like any other byte.

#include <string>
#include <string_view>
#include <vector>

namespace morva {

struct ListTextLine {
  std::string Text;  // without its line end
  std::string End;   // "\r\n", "\n", or "" (only the last line may have none)
};

struct ListText {
  std::vector<ListTextLine> Lines;
  bool EofMark = false;  // the bytes ended with a Ctrl-Z
};

// Cuts `bytes` into lines; JoinListText(ParseListText(b)) == b for any bytes.
ListText ParseListText(std::string_view bytes);

// The bytes of `text`. A line without a line end that is no longer the last one gets
// CR LF, so that lines never run together.
std::string JoinListText(const ListText& text);

// Appends lines at the end of `text` (before its end-of-file mark), each with CR LF when
// it has no line end of its own; a last line without one gets CR LF first.
void AppendListLines(ListText& text, const std::vector<ListTextLine>& lines);

}  // namespace morva
