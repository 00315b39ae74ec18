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
//
// Three more switches are words of their own, taken out of the words before the rest is
// joined, so that a tail without them reads as it always has: a word starting with "/D",
// "/N" or "/K" (either case) names
//   /D<path>   the drop file (a DOS or a host path, its letter case kept; its kind told by
//              its name: DOOR32.SYS, DOOR.SYS or DORINFO*.DEF)
//   /N<node>   the node, 1 to 255, in place of NodeNumber
//   /K<kb>     the daily download limit in kilobytes for this session, 0 to 2147483647

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva {

inline constexpr int64_t kMinNode = 1;
inline constexpr int64_t kMaxNode = 255;

struct DoorFileNames {
  std::string ConfigFile = "Morva.cnf";
  std::string ProtocolFile = "Protocol.mv";
  // /D, /N, /K: empty or nothing when not given.
  std::string DropFile;
  std::optional<int64_t> Node;
  std::optional<int64_t> DailyLimitK;
  // What is wrong with a /D, /N or /K word (the last one given counts); empty when
  // nothing is. Start-up fails with its configuration message on it.
  std::string SwitchProblem;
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

// The /D, /N and /K words taken out of `words`, then CommandTail and ParseCommandTail of the
// rest.
DoorFileNames DoorFilesFromArguments(const std::vector<std::string>& words);

}  // namespace morva
