#pragma once
// The door's command tail: which configuration file and protocol table to read.
//
// The BBS starts `morva` with words such as /CC:\DOOR\NODE2.CNF /PC:\DOOR\PROTOCOL.MV.
// The words are joined with blanks into one tail and upper-cased. The first word is split
// off at the first blank (leading blanks and tabs skipped; a group opened by a double
// quote, "[", "{" or "(" runs to its closing mate, blanks included) and examined first,
// then the rest of the tail. In each of the two: if it contains "/P", the protocol table
// is that text without its first two characters; if it contains "/C", the configuration
// file is that text without its first two characters.

#include <string>
#include <string_view>
#include <vector>

namespace morva {

struct DoorFileNames {
  std::string ConfigFile = "Morva.cnf";
  std::string ProtocolFile = "Protocol.mv";
};

// The tail as the door reads it: the words joined by single blanks, upper-cased.
std::string CommandTail(const std::vector<std::string>& words);

// The first word of a tail and the rest after it (leading blanks and tabs of the rest
// skipped, trailing blanks removed).
struct TailParts {
  std::string first;
  std::string rest;
};
TailParts SplitCommandTail(std::string_view tail);

// The file names a command tail (already upper-cased) names; the defaults without switches.
DoorFileNames ParseCommandTail(std::string_view tail);

// CommandTail, then ParseCommandTail.
DoorFileNames DoorFilesFromArguments(const std::vector<std::string>& words);

}  // namespace morva
