/*
 * Turns the program's argument words into a DoorFileNames in two passes. DoorFilesFromArguments
 * first lets TakeSessionSwitch pick out the words it knows, while their letter case is still
 * intact. What remains is joined and upper-cased by CommandTail, split in two by SplitCommandTail,
 * and searched for file names by ApplySwitches. The two results are then merged, and a bad value
 * is recorded as text instead of being thrown.
 */
#include "door/session/command_line.h"

#include <climits>
#include <utility>

#include "formats/text.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

// Returns 0 for a character that opens no group, which SplitCommandTail takes as "go on".
char ClosingMate(char c) {
  switch (c) {
    case '"':
      return '"';
    case '[':
      return ']';
    case '{':
      return '}';
    case '(':
      return ')';
    default:
      return 0;
  }
}

// Applies the two switches found in `part` to `names`.
void ApplySwitches(const std::string& part, DoorFileNames& names) {
  // The value is cut by position, not from where the switch is found: "/CA.CNF" gives "A.CNF", and
  // a bare "/C" gives an empty name in place of the default.
  const std::string value = part.size() > 2 ? part.substr(2) : std::string();
  if (part.find("/P") != std::string::npos) names.ProtocolFile = value;
  if (part.find("/C") != std::string::npos) names.ConfigFile = value;
}

// A whole number from `low` to `high` written as decimal digits alone.
std::optional<int64_t> SwitchNumber(std::string_view text, int64_t low, int64_t high) {
  // Ten digits are enough for INT32_MAX and cannot overflow the 64-bit sum below; leading zeros
  // count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Takes a /D, /N or /K word into `names`; false for any other word.
bool TakeSessionSwitch(const std::string& word, DoorFileNames& names) {
  if (word.size() < 2 || word[0] != '/') return false;
  const char letter = static_cast<char>(UpperAscii(word.substr(1, 1))[0]);
  const std::string value = word.substr(2);
  auto problem = [&](const std::string& text) {
    if (names.SwitchProblem.empty()) names.SwitchProblem = word + ": " + text;
  };
  switch (letter) {
    case 'D':
      if (value.empty()) problem("/D needs the drop file's path");
      names.DropFile = value;
      return true;
    case 'N':
      // A refused number also clears one taken earlier: after "/N5 /N0" Node holds nothing.
      names.Node = SwitchNumber(value, kMinNode, kMaxNode);
      if (!names.Node) problem("/N needs a node number from 1 to 255");
      return true;
    case 'K':
      names.DailyLimitK = SwitchNumber(value, 0, INT32_MAX);
      if (!names.DailyLimitK) problem("/K needs a number of kilobytes from 0 to 2147483647");
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string CommandTail(const std::vector<std::string>& words) {
  std::string tail;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
  }
  return UpperAscii(tail);
}

TailParts SplitCommandTail(std::string_view tail) {
  size_t at = 0;
  while (at < tail.size() && IsBlankOrTab(tail[at])) ++at;
  const size_t start = at;
  while (at < tail.size() && tail[at] != ' ') {
    const char mate = ClosingMate(tail[at]);
    ++at;
    if (mate != 0) {
      // A group runs to its closing mate (or to the end of the tail when it has none).
      while (at < tail.size() && tail[at] != mate) ++at;
      // Steps past the mate; a closing double quote would otherwise open a new group.
      if (at < tail.size()) ++at;
    }
  }
  TailParts parts;
  parts.first = std::string(tail.substr(start, at - start));
  while (at < tail.size() && IsBlankOrTab(tail[at])) ++at;
  parts.rest = RightTrim(tail.substr(at));
  return parts;
}

DoorFileNames ParseCommandTail(std::string_view tail) {
  DoorFileNames names;
  const TailParts parts = SplitCommandTail(tail);
  ApplySwitches(parts.first, names);
  // Runs second, so the rest wins: "/CA /CB" ends with ConfigFile "B".
  ApplySwitches(parts.rest, names);
  return names;
}

DoorFileNames DoorFilesFromArguments(const std::vector<std::string>& words) {
  DoorFileNames switches;
  std::vector<std::string> rest;
  for (const std::string& word : words) {
    if (!TakeSessionSwitch(word, switches)) rest.push_back(word);
  }
  DoorFileNames names = ParseCommandTail(CommandTail(rest));
  // ParseCommandTail starts from fresh defaults, so the fields taken in the first pass are carried
  // over here.
  names.DropFile = std::move(switches.DropFile);
  names.Node = switches.Node;
  names.DailyLimitK = switches.DailyLimitK;
  names.SwitchProblem = std::move(switches.SwitchProblem);
  return names;
}

}  // namespace morva
