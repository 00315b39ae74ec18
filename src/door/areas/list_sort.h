#pragma once
// Sorting a file list in the order of the DOS SORT filter: ascending by the bytes of the
// line with letter case ignored, lines that compare equal keeping their order.
//
// The list is sorted by entries rather than by lines, so that a description that runs on
// over continuation lines (lines beginning with a blank) stays under its file: an entry
// is a line that does not begin with a blank together with the continuation lines under
// it, and entries are ordered by their first line. The lines before the first entry (the
// list's heading of comment lines, empty lines) stay at the top as they stand; an empty
// line after the first entry is an entry of its own, which sorts before every other.
// A list without continuation lines under its entries therefore sorts exactly as its
// whole lines would.
//
// A line that ends the text search of the list (upper-cased, it begins "FILES.BBS" or
// "FILES.BAK") stays where it stands: the parts before and after it are sorted apart, each
// keeping the lines before its first entry on its top.

#include <string>
#include <string_view>

#include "formats/list_text.h"

namespace morva {

// True when `a` comes before `b` in the SORT filter's order.
bool SortsBefore(std::string_view a, std::string_view b);

// Sorts the entries of `text` in place.
void SortListEntries(ListText& text);

// The bytes of a list sorted; every line keeps its bytes and its line end.
std::string SortedListBytes(std::string_view bytes);

}  // namespace morva
