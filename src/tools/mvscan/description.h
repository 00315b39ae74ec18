#pragma once
// An upload's description from inside its archive: the FILE_ID.DIZ (or DESC.SDI) at the
// archive's top level, as BBS hosts take it, made fit for a file list.

#include <string>
#include <string_view>
#include <vector>

namespace morva {

inline constexpr size_t kDescriptionLines = 10;         // at most this many lines
inline constexpr size_t kDescriptionColumns = 45;       // of at most this many characters
inline constexpr size_t kDescriptionReadLimit = 16384;  // bytes of the file looked at

// The names looked for, in this order, in any letter case.
inline constexpr std::string_view kDescriptionNames[] = {"FILE_ID.DIZ", "DESC.SDI"};

// The lines of a description file's text: it ends at a Ctrl-Z; lines end at CR LF, LF or
// CR; ANSI sequences (ESC [ ... final letter, and ESC with one character) and every other
// control character are removed, a tab becomes a blank; trailing blanks go; blank lines
// before the first and after the last line with text are dropped; each line is cut to
// kDescriptionColumns and only the first kDescriptionLines are kept. Bytes of 128 and
// above (the DOS character set) stay as they are. Empty when no line has text.
std::vector<std::string> CleanDescription(std::string_view text);

}  // namespace morva
