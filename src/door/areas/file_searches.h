#pragma once
// The two searches over every area the caller may use (door.areas.Accessible, in its
// order; the areas' global-search item plays no part): by file name, a DOS wildcard
// matched against each area's download directory, and by text, a string looked for in
// every line of each area's FILES.BBS, the matching lines shown with the string
// highlighted. Both page with "<M>ore <Q>uit >" and end in the main menu; neither changes
// the tag list or the current area.
//
// A list is read whole under the shared lock and closed before anything of it is shown,
// so no list is held while the caller sits at a page prompt. A list another node holds
// for exclusive use cannot be opened: DosError 70, which the session error trap turns
// into the share message and the area menu.

#include <string>
#include <string_view>

#include "door/areas/area_session.h"

namespace morva {

// "S": asks for a file name (at most 12 characters, wildcards allowed) and lists the
// matching files of every area with their sizes. A name holding "\", "/" or ":" is
// refused: it would name files outside the areas. Returns to the main menu.
void SearchFileNames(AreaSession& door);

// "K": asks for a text (at most 12 characters) and shows every FILES.BBS line that holds
// it, ignoring case. A line beginning with FILES.BBS or FILES.BAK ends the search of its
// list. Returns to the main menu.
void SearchText(AreaSession& door);

// The line with every occurrence of the search text `typed` highlighted: the text
// upper-cased, as typed, lower-cased and capitalised (first letter upper, rest lower) are
// looked for in the line itself, and each stretch they cover is put between `on` and
// `off`. The colour codes are inserted only into the result, never searched, so a text
// such as "m" or "[" finds nothing of them.
std::string HighlightText(std::string_view line, std::string_view typed, std::string_view on,
                          std::string_view off);

// True when a file-name search pattern names only a file: no "\", "/" or ":".
bool IsPlainFilePattern(std::string_view pattern);

}  // namespace morva
