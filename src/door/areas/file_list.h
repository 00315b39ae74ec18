#pragma once
// The pieces of a listing row built from a FILES.BBS entry (the line format itself is in
// formats/files_bbs_line.h). Pure text functions: the listing (area_listing.h) does the
// reading and the sending.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/files_bbs_line.h"
#include "platform/dos/dos_find.h"

namespace morva {

// List text as it may reach a caller: without ESC and the other control characters
// (0-31 but CR and LF, and 127), which a list taken from an upload's description, a
// converter or a hostile upload could hold (a screen clear, blinking, a key remap, a bell).
// The CP437 graphics (128-255) stay. Every line of a list the listing, the searches and the
// new-files scan show goes through it; the list itself is never changed.
std::string ShownListText(std::string_view text);

// The longest name field shown: with the 17 columns of size, date and marker and a first
// description piece of 50, an entry's first row then fits on the 21 rows of a page.
inline constexpr size_t kLongestNameField = 21 * 80 - 1 - 17 - 50;

// The name padded with blanks to 12 characters; a longer name stays whole up to
// kLongestNameField characters and is cut there.
std::string NameField(std::string_view name);

// The size in decimal, right-aligned in 7 characters; a longer number stays whole.
std::string SizeField(uint32_t size);

// The rows a description is shown in: the first goes beside the entry's fields, every
// further one under the description column. A description of at most 50 characters is
// one row. A longer one is cut after the last blank within its first 50 characters (the
// blank stays at the end of the piece, the rest loses its leading blanks), again and
// again while more than 50 characters remain. Where the first 50 characters hold no
// blank, the piece is those 50 characters, so no piece is ever longer than 50 and every
// cut makes progress.
std::vector<std::string> DescriptionRows(std::string_view description);

// The rows `text` fills on the caller's 80-column screen when it is sent from column 1
// and followed by CR LF: a character written in column 80 wraps at once (as ANSI.SYS
// does), so 79 columns take one row, 80 and 81 two, 160 three. Escape sequences (ESC "["
// up to the final byte, the colour codes) take no columns; a CR goes back to column 1;
// every other byte is one column (list text has been through ShownListText).
int64_t ScreenRows(std::string_view text);

// `text` (sent from column 1 and followed by CR LF) cut so that it fills at most `rows`
// rows by ScreenRows: the characters that would fill more are left out, together with the
// escape sequences among them. A list line longer than a page is shown so, cut at the
// end of the page's last row (its first 79 columns there), so that the page never
// scrolls. `rows` of at least 1.
std::string CutToRows(std::string_view text, int64_t rows);

// yyyy * 10000 + mm * 100 + dd from a two-digit year: the key every "is it new" test
// compares (the listing's marker, the area menu's last call, the new-files scan). The year
// is windowed: 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079, so a file of 1999 is
// older than one of 2000. 01-05-00 gives 20000105, 12-31-99 gives 19991231.
int64_t DateKey(int64_t yy, int64_t mm, int64_t dd);
// The key of a date written "mm-dd-yy", taken by position: month from characters 1-2,
// day from 4-5, year from 7-8, each the decimal value of its characters (non-digits end
// the number, the separators are not checked).
int64_t DateKeyFromText(std::string_view mmddyy);
// The key of a directory entry's date.
int64_t DateKeyOf(const DosDateTime& when);

}  // namespace morva
