#include "door/areas/line_editor.h"

#include <algorithm>
#include <cstdint>

#include "door/session/console.h"
#include "door/session/guard.h"
#include "formats/text.h"

namespace morva {

namespace {

const std::string kEsc = "\x1b";
// Parameter characters of a sequence longer than this are not a key of the table.
constexpr size_t kMaxParameters = 16;

enum class EditKey {
  kNone,
  kEnter,
  kLeft,
  kRight,
  kBackspace,
  kDelete,
  kInsert,
  kHome,
  kEnd,
  kChar
};

struct Key {
  EditKey what = EditKey::kNone;
  char ch = 0;
};

Key Is(EditKey what) {
  return Key{what, 0};
}

// The parameters of a cursor sequence without a modifier: "1;5" is "1".
std::string_view WithoutModifier(std::string_view parameters) {
  const size_t semicolon = parameters.find(';');
  return semicolon == std::string_view::npos ? parameters : parameters.substr(0, semicolon);
}

Key CursorKey(char final) {
  switch (final) {
    case 'D':
      return Is(EditKey::kLeft);
    case 'C':
      return Is(EditKey::kRight);
    case 'H':
      return Is(EditKey::kHome);
    case 'F':
      return Is(EditKey::kEnd);
    default:
      return Is(EditKey::kNone);
  }
}

// ESC "[" parameters final.
Key ControlSequence(std::string_view parameters, char final) {
  if (final == 'K') return Is(parameters.empty() ? EditKey::kEnd : EditKey::kNone);
  const std::string_view p = WithoutModifier(parameters);
  if (final == '~') {
    if (p == "1" || p == "7") return Is(EditKey::kHome);
    if (p == "4" || p == "8") return Is(EditKey::kEnd);
    if (p == "3") return Is(EditKey::kDelete);
    if (p == "2") return Is(EditKey::kInsert);
    return Is(EditKey::kNone);
  }
  if (!p.empty() && p != "1") return Is(EditKey::kNone);
  return CursorKey(final);
}

// The rest of a sequence after ESC, read whole.
Key EscapeSequence(AreaSession& door) {
  const std::string first = GetKey(door, true);
  if (first == "O") {
    const std::string final = GetKey(door, true);
    return final.size() == 1 ? CursorKey(final[0]) : Is(EditKey::kNone);
  }
  if (first != "[") {
    GetKey(door, true);  // the second character of an ESC pair, which means nothing here
    return Is(EditKey::kNone);
  }
  std::string parameters;
  for (;;) {
    const std::string next = GetKey(door, true);
    if (next.size() != 1) return Is(EditKey::kNone);
    const char c = next[0];
    if (c >= 0x30 && c <= 0x3F && parameters.size() < kMaxParameters) {
      parameters += c;
      continue;
    }
    if (c >= 0x40 && c <= 0x7E) return ControlSequence(parameters, c);
    return Is(EditKey::kNone);
  }
}

Key ReadEditKey(AreaSession& door) {
  const std::string key = GetKey(door, true);
  const bool remote = door.session.RemoteMode;
  if (key == "\r") return Is(EditKey::kEnter);
  if (key.size() == 2 && key[0] == '\0') {
    switch (static_cast<uint8_t>(key[1])) {
      case scan::kLeft:
        return Is(EditKey::kLeft);
      case scan::kRight:
        return Is(EditKey::kRight);
      case scan::kDel:
        return Is(EditKey::kDelete);
      case scan::kIns:
        return Is(EditKey::kInsert);
      case scan::kHome:
        return Is(EditKey::kHome);
      case scan::kEnd:
        return Is(EditKey::kEnd);
      default:
        return Is(remote ? EditKey::kInsert : EditKey::kNone);
    }
  }
  if (remote && !key.empty() && key[0] == '\0') return Is(EditKey::kInsert);
  if (key == "\b") return Is(EditKey::kBackspace);
  if (remote && key == kEsc) return EscapeSequence(door);
  if (key.size() == 1) {
    const auto code = static_cast<unsigned char>(key[0]);
    if (code >= 32 && code <= 127) return Key{EditKey::kChar, key[0]};
  }
  return Is(EditKey::kNone);
}

std::string ModeText(bool insert) {
  return kEsc + "[s" + kEsc + "[20;60H" + (insert ? "  Insert Mode On  " : "  Insert Mode Off ") +
         kEsc + "[u";
}

}  // namespace

std::string EditLine(AreaSession& door, std::string_view initial, int width, int row) {
  const std::string& hi = door.colors.ColorHighlight;
  std::string text;
  int64_t position = 1;  // 1 = before the first character
  int64_t count = 1;
  bool insert = true;
  const int64_t limit = static_cast<int64_t>(width) + 10;

  SendText(door, hi + std::string(static_cast<size_t>(width), ' ') + kEsc + "[" +
                     NumberText(width) + "D");
  SendText(door, hi + ModeText(true));
  if (initial.size() > 1) {
    text = std::string(initial);
    position = static_cast<int64_t>(text.size()) + 1;
    count = static_cast<int64_t>(text.size());
    SendText(door, hi + text);
  }

  for (;;) {
    const Key key = ReadEditKey(door);
    if (count >= limit) break;
    const auto length = static_cast<int64_t>(text.size());
    const auto at = static_cast<size_t>(position - 1);  // index of the character under the cursor
    switch (key.what) {
      case EditKey::kNone:
        break;
      case EditKey::kEnter:
        SendRemote(door, door.colors.ColorReset);
        return text;
      case EditKey::kLeft:
        if (position > 1) position -= 1;
        SendText(door, kEsc + "[1D");
        break;
      case EditKey::kRight:
        if (position <= length) {
          position += 1;
          SendText(door, kEsc + "[1C");
        }
        break;
      case EditKey::kBackspace: {
        const std::string rest = text.substr(std::min(at, text.size()));
        text = (position > 1 ? text.substr(0, at - 1) : std::string()) + rest;
        SendText(door, kEsc + "[1D" + kEsc + "[s" + kEsc + "[K" + rest + kEsc + "[u");
        if (count > 1) count -= 1;
        if (position > 1) position -= 1;
        break;
      }
      case EditKey::kDelete:
        if (position <= length) {
          const std::string after = text.substr(at + 1);
          text = text.substr(0, at) + after;
          SendText(door, kEsc + "[s" + kEsc + "[K" + after + kEsc + "[u");
          if (count > 1) count -= 1;
        }
        break;
      case EditKey::kInsert:
        insert = !insert;
        SendText(door, ModeText(insert));
        break;
      case EditKey::kHome:
        position = 1;
        SendText(door, kEsc + "[" + NumberText(length) + "D");
        break;
      case EditKey::kEnd:
        if (position <= length) {
          SendText(door, kEsc + "[" + NumberText(length - position + 1) + "C");
          position = length + 1;
        }
        break;
      case EditKey::kChar:
        SendText(door, std::string(1, key.ch));
        if (position > length) {
          text += key.ch;
        } else if (insert) {
          const std::string rest = text.substr(at);
          text = text.substr(0, at) + key.ch + rest;
          SendText(door, kEsc + "[s" + kEsc + "[K" + rest + kEsc + "[" + NumberText(row) + ";" +
                             NumberText(position + 1) + "H");
        } else {
          text[at] = key.ch;
        }
        position += 1;
        count += 1;
        break;
    }
  }
  SendRemote(door, door.colors.ColorReset);
  return text;
}

}  // namespace morva
