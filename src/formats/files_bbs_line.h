#pragma once
// The FILES.BBS line format: the BBS's file list of one area, one line at a time, as the
// door reads it (the listing) and rewrites it (the download counter).
//
// Each line is of one kind, decided in this order:
//   empty                 length 0
//   comment/continuation  the first character is a blank
//   the list's own name   the first 7 characters are "FILES.B" (upper case, exact)
//   file entry            anything else: the name before the first blank, the description
//                         after it (blanks at both ends removed)
//
// A file entry may carry a download counter after the name: a number between "[" and "]"
// or "<" and ">", standing in column 14 when the door wrote it.

#include <optional>
#include <string>
#include <string_view>

namespace morva {

enum class ListLineKind { kEmpty, kComment, kOwnName, kEntry };

ListLineKind ClassifyListLine(std::string_view line);

struct ListEntry {
  std::string Name;         // the characters before the first blank
  std::string Description;  // trimmed; "-No Description-" appended below 5 characters
};

// Splits a file-entry line into name and description.
ListEntry SplitListEntry(std::string_view line);

// The line of a file list with its download counter raised, when the line is the entry of
// the file `name` (its first word, the name, equal to `name` without regard to case);
// nothing for any other line. The counter, a number between "[" and "]" or "<" and ">"
// after the name, goes in at column 14, after the name padded to 13 columns:
//   "A.ZIP        Nice game"      -> "A.ZIP        [1]Nice game"
//   "A.ZIP        [07] Nice game" -> "A.ZIP        [8] Nice game"
//   "A.ZIP        <3> Nice game"  -> "A.ZIP        <4> Nice game"
// A counter that is empty or holds anything but digits becomes 1. Text between the name
// and column 14, or between the name and an existing counter, is kept after the counter
// rather than dropped ("A.ZIP Nice game" -> "A.ZIP        [1]Nice game").
std::optional<std::string> RaiseDownloadCounter(std::string_view line, std::string_view name);

}  // namespace morva
