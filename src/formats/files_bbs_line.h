#pragma once
// The FILES.BBS line format: the BBS's file list of one area, one line at a time, as the
// door reads it (the listing) and rewrites it (the download counter).
//
// Each line is of one kind, decided in this order:
//   empty                 length 0
//   comment/continuation  the first character is a blank
//   the list's own name   the first 7 characters are "FILES.B" (upper case, exact)
//   file entry            anything else: the name before the first blank or TAB, the
//                         description after it (blanks and TABs before it and blanks after
//                         it removed)
//
// A file entry may carry a download counter: a number (or nothing) between "[" and "]" or
// "<" and ">" that opens the description, standing in column 14 when the door wrote it.
//
// An entry is known by its name, the line's first word (up to a blank or a TAB), letter
// case ignored; the continuation lines under it belong to it.

#include <optional>
#include <string>
#include <string_view>

namespace morva {

enum class ListLineKind { kEmpty, kComment, kOwnName, kEntry };

ListLineKind ClassifyListLine(std::string_view line);

struct ListEntry {
  std::string Name;         // the characters before the first blank or TAB
  std::string Description;  // trimmed; "-No Description-" appended below 5 characters
};

// The name of the entry that `line` begins: its first word, ended by a blank or a TAB.
// Empty for an empty line and a continuation line.
std::string_view ListEntryName(std::string_view line);

// True when `line` begins the entry of file `name` (letter case ignored).
bool IsEntryOf(std::string_view line, std::string_view name);

// Splits a file-entry line into name and description.
ListEntry SplitListEntry(std::string_view line);

// The line of a file list with its download counter raised, when the line is the entry of
// the file `name` (its first word, the name, equal to `name` without regard to case);
// nothing for any other line. The counter, digits or nothing between "[" and "]" or "<"
// and ">" as the first non-blank after the name, goes in at column 14, after the name
// padded to 13 columns:
//   "A.ZIP        Nice game"      -> "A.ZIP        [1]Nice game"
//   "A.ZIP        [07] Nice game" -> "A.ZIP        [8] Nice game"
//   "A.ZIP        <3> Nice game"  -> "A.ZIP        <4> Nice game"
//   "A.ZIP        [] Nice game"   -> "A.ZIP        [1] Nice game"
// Anything else after the name ("[Russian]", "<ASP>", a number further on) is description
// and kept: the line gets "[1]" as one without a counter. Text between the name and
// column 14 is kept after the counter rather than dropped
// ("A.ZIP Nice game" -> "A.ZIP        [1]Nice game").
std::optional<std::string> RaiseDownloadCounter(std::string_view line, std::string_view name);

}  // namespace morva
