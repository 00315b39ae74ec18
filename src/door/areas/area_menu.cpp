#include "door/areas/area_menu.h"

#include <cmath>
#include <optional>

#include "door/areas/file_list.h"
#include "door/areas/maintenance.h"
#include "door/areas/tags.h"
#include "door/session/console.h"
#include "door/session/guard.h"
#include "formats/text.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

// Labels are the bytes 65 to 255.
constexpr int64_t kMaxLabelledAreas = 255 - 64;
// With 33 areas or more the labels reach the lower-case letters.
constexpr int64_t kCaseSensitiveAreas = 33;
constexpr int kAnswerLength = 3;

const std::string kBoxTop = "\xC9" + std::string(24, '\xCD') + "\xBB";
const std::string kBoxMiddle = "\xBA    File Directories    \xBA";
const std::string kBoxBottom = "\xC8" + std::string(24, '\xCD') + "\xBC";

bool HotKeysOn(const AreaSession& door) {
  return door.settings.HotKeys == "E";
}

int64_t AreaCount(const AreaSession& door) {
  return static_cast<int64_t>(door.areas.Accessible.size());
}

int64_t ShownAreaCount(const AreaSession& door) {
  const int64_t n = AreaCount(door);
  return HotKeysOn(door) && n > kMaxLabelledAreas ? kMaxLabelledAreas : n;
}

bool MaintAllowed(const AreaSession& door) {
  return door.session.SecurityLevel >= door.settings.MaintSecurity &&
         door.session.GraphicsMode == "1";
}

// Leaving the menu for the main menu also gives up a move whose target was being asked
// for: otherwise the next area the caller chose, perhaps much later and only to list it,
// would receive the tagged files.
Place LeaveForMainMenu(AreaSession& door) {
  door.areaMenu.MoveMode = false;
  return Place::kMainMenu;
}

// Sends `text` with the menu's stop keys. True when a key stopped it: the key is then the
// caller's answer, left in Answer.
bool MenuSend(AreaSession& door, std::string_view text) {
  std::string key;
  SendInterruptible(door, text, door.session.HotKeySet, key);
  if (key.empty()) return false;
  door.session.Answer = key;
  return true;
}

std::string ReadAnswer(AreaSession& door) {
  if (HotKeysOn(door)) return GetKey(door, true);
  return InputLine(door, "", kAnswerLength, door.colors.ColorHighlight);
}

// The header, from the stop keys to the box's last row. True when a key stopped it.
bool SendHeader(AreaSession& door) {
  const ColorValues& c = door.colors;
  door.session.HotKeySet = AreaMenuHotKeys(door);
  door.areaMenu.LastCallKey = DateKeyFromText(door.user.UserLastDate);
  ClearScreen(door);
  const bool tape = door.settings.TapeSupport == "E";
  if (MenuSend(door, c.ColorHighlight + kBoxTop + c.BackBlack)) return true;
  if (MaintAllowed(door)) {
    if (MenuSend(door, c.ColorCyan + "       [!] Toggle Sysop Maint Mode - Status: ")) return true;
    if (MenuSend(door, door.areaMenu.MaintMode ? c.ColorBlinkRed + "On" : c.ColorBrightRed + "Off"))
      return true;
  }
  if (MenuSend(door, Crlf + c.ColorReset + c.ColorHighlight + kBoxMiddle)) return true;
  if (tape &&
      MenuSend(door, c.ColorBrightCyan + "    MISSING Files May Be Restorable From Tape Drive" +
                         c.ColorWhite))
    return true;
  if (MenuSend(door, Crlf + c.ColorHighlight + kBoxBottom)) return true;
  if (tape && MenuSend(door, c.ColorBrightCyan + "           Just Enter Filename at D/L Prompt"))
    return true;
  return false;
}

// The area list and its prompt; returns the caller's answer ("=" at a page prompt is the
// answer that goes to the main menu).
std::string RunAreaList(AreaSession& door) {
  const ColorValues& c = door.colors;
  door.session.HotKeySet = AreaMenuHotKeys(door);
  if (MenuSend(door, Crlf + Crlf)) return door.session.Answer;

  const int64_t perLine = door.settings.AreasPerLine;
  size_t width = perLine == 3 ? 21 : 31;
  const int64_t pageSize = perLine == 3 ? 67 : 45;
  int64_t pageBreak = pageSize;
  int64_t column = 0;
  const int64_t shown = ShownAreaCount(door);
  for (int64_t i = 1; i <= shown; ++i) {
    if (i == 100 && door.settings.HotKeys == "D") width -= 1;
    if (column == perLine) {
      if (MenuSend(door, Crlf)) return door.session.Answer;
      column = 0;
    }
    if (i == pageBreak) {
      if (MenuSend(door, c.ColorBrightRed + "More Areas..." + c.ColorBrightCyan + "<" +
                             c.ColorCyan + "Enter" + c.ColorBrightCyan + "> <" + c.ColorCyan + "=" +
                             c.ColorBrightCyan + ">" + c.ColorCyan + "Quit or Choice " +
                             c.ColorBrightCyan + ">"))
        return door.session.Answer;
      std::string answer;
      if (HotKeysOn(door)) {
        answer = GetKey(door, true);
      } else if (door.settings.HotKeys == "D") {
        answer = InputLine(door, "", kAnswerLength, c.ColorHighlight);
      }
      door.session.Answer = answer;
      if (!answer.empty() && answer != "\r") return answer;
      if (MenuSend(door, Crlf)) return door.session.Answer;
      pageBreak = pageSize + pageBreak - 1;
    }
    const std::string label = HotKeysOn(door) ? std::string(1, static_cast<char>(64 + i))
                                              : (i < 10 ? " " : "") + NumberText(i);
    std::string& name = door.areas.Accessible[static_cast<size_t>(i - 1)].AreaName;
    if (name.size() > width) name.resize(width);
    if (MenuSend(door, c.ColorCyan + "<" + c.ColorWhite + label + c.ColorCyan + "> " +
                           c.ColorBrightCyan + name))
      return door.session.Answer;
    ++column;
    if (MenuSend(door, std::string(width - name.size(), ' '))) return door.session.Answer;
  }
  if (MenuSend(door, Crlf + Crlf + c.ColorBrightRed + "<" + c.ColorWhite + "=" + c.ColorBrightRed +
                         ">Quit" + Crlf + Crlf))
    return door.session.Answer;
  if (MenuSend(door, c.ColorCyan + "[" + c.ColorBrightCyan + NumberText(door.session.TimeLeft) +
                         c.ColorCyan + "]" + c.ColorBrightCyan + " Choice " + c.ColorCyan + ">"))
    return door.session.Answer;
  door.session.Answer = ReadAnswer(door);
  return door.session.Answer;
}

// Choice handling. Nothing when the menu is to be shown again with its header; otherwise
// where the session goes: the area chosen is listed (or receives the move), "=" leaves.
std::optional<Place> HandleAreaChoice(AreaSession& door, const std::string& answer) {
  door.session.Answer = answer;
  if (answer == "!" && MaintAllowed(door)) {
    door.areaMenu.MaintMode = !door.areaMenu.MaintMode;
    if (door.areaMenu.MaintMode) ResetTagCount(door.tags);
    return std::nullopt;
  }
  if (answer.empty() || answer == "=" || answer == "\r") return LeaveForMainMenu(door);
  const int64_t number = AreaNumberOfAnswer(door, answer);
  door.areaMenu.CurrentArea = number;
  if (number < 1 || number > AreaCount(door)) return std::nullopt;
  door.session.HotKeySet = HotKeysOn(door) ? "DUVQ" : "";
  if (door.areaMenu.MoveMode) {
    door.areaMenu.MoveMode = false;
    return MoveIntoArea(door);
  }
  return Place::kListArea;
}

// The decimal value of a typed answer as BASIC's VAL reads it (blanks skipped, a sign,
// digits with an optional fraction), rounded to the nearest whole number.
int64_t RoundedValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double value = 0.0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    value = value * 10 + (text[i++] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
      value += (text[i] - '0') * scale;
    }
  }
  return static_cast<int64_t>(std::nearbyint(negative ? -value : value));
}

}  // namespace

std::string AreaMenuHotKeys(const AreaSession& door) {
  std::string keys = "=!";
  if (HotKeysOn(door)) {
    for (int64_t i = 1; i <= ShownAreaCount(door); ++i) keys += static_cast<char>(64 + i);
  }
  return keys;
}

const AccessibleArea* CurrentAreaRecord(const AreaSession& door) {
  const int64_t n = door.areaMenu.CurrentArea;
  if (n < 1 || n > AreaCount(door)) return nullptr;
  return &door.areas.Accessible[static_cast<size_t>(n - 1)];
}

int64_t AreaNumberOfAnswer(const AreaSession& door, std::string_view answer) {
  std::string text(answer);
  if (AreaCount(door) < kCaseSensitiveAreas) text = UpperAscii(text);
  if (HotKeysOn(door)) {
    return text.empty() ? 0 : static_cast<int64_t>(static_cast<unsigned char>(text[0])) - 64;
  }
  return RoundedValue(text);
}

Place ShowAreaMenu(AreaSession& door) {
  for (;;) {
    const std::string answer = SendHeader(door) ? door.session.Answer : RunAreaList(door);
    if (const std::optional<Place> next = HandleAreaChoice(door, answer)) return *next;
  }
}

Place ShowAreaList(AreaSession& door) {
  return HandleAreaChoice(door, RunAreaList(door)).value_or(Place::kAreaMenu);
}

}  // namespace morva
