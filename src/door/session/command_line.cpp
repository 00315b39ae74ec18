#include "door/session/command_line.h"

#include "formats/text.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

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
  const std::string value = part.size() > 2 ? part.substr(2) : std::string();
  if (part.find("/P") != std::string::npos) names.ProtocolFile = value;
  if (part.find("/C") != std::string::npos) names.ConfigFile = value;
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
  ApplySwitches(parts.rest, names);
  return names;
}

DoorFileNames DoorFilesFromArguments(const std::vector<std::string>& words) {
  return ParseCommandTail(CommandTail(words));
}

}  // namespace morva
