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
// The longest text the editor lets the caller type (a list line's description is written
// whole, however long).
constexpr int64_t kLongestText = 1000;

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

// Serves both the ESC O and the ESC [ forms, which end in the same letters.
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
  // K is tested before the modifier is dropped: only a bare ESC [ K is End.
  if (final == 'K') return Is(parameters.empty() ? EditKey::kEnd : EditKey::kNone);
  const std::string_view p = WithoutModifier(parameters);
  if (final == '~') {
    if (p == "1" || p == "7") return Is(EditKey::kHome);
    if (p == "4" || p == "8") return Is(EditKey::kEnd);
    if (p == "3") return Is(EditKey::kDelete);
    if (p == "2") return Is(EditKey::kInsert);
    return Is(EditKey::kNone);
  }
  // The letter keys count only with no parameter or with 1, so "1;5" and D is Left, while "5" and
  // D is nothing.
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

// Both texts are 18 characters long, so each fully covers the other. Saving and restoring the
// cursor around the move to row 20, column 60 keeps the editing position.
std::string ModeText(bool insert) {
  return kEsc + "[s" + kEsc + "[20;60H" + (insert ? "  Insert Mode On  " : "  Insert Mode Off ") +
         kEsc + "[u";
}

}  // namespace

namespace {

// The text being edited and the part of it the field shows: `offset` characters of the
// text lie left of the field, and the cursor stands in the field's columns 1 to width.
struct Field {
  std::string text;
  int64_t position = 1;  // 1 = before the first character
  int64_t offset = 0;
  int64_t width = 0;
  int row = 0;

  int64_t Length() const { return static_cast<int64_t>(text.size()); }
  // True when the whole text and the cursor after it fit in the field without scrolling:
  // the field is then drawn as it always was, a change at a time.
  bool Fits() const { return offset == 0 && Length() < width; }
  // Moves the window so that the cursor is inside the field; none while the text fits.
  void Follow() {
    if (Length() < width) offset = 0;
    if (position - offset < 1) offset = position - 1;
    if (position - offset > width) offset = position - width;
  }
  // The field painted again: the window's characters, blanks after them, the cursor.
  std::string Painted(const std::string& hi) const {
    const std::string shown =
        text.substr(static_cast<size_t>(std::min(offset, Length())), static_cast<size_t>(width));
    return hi + kEsc + "[" + NumberText(row) + ";1H" + shown +
           std::string(static_cast<size_t>(width) - shown.size(), ' ') + kEsc + "[" +
           NumberText(row) + ";" + NumberText(position - offset) + "H";
  }
};

}  // namespace

std::string EditLine(AreaSession& door, std::string_view initial, int width, int row) {
  const std::string& hi = door.colors.ColorHighlight;
  Field f;
  f.width = std::max(width, 1);
  f.row = row;
  bool insert = true;

  SendText(door, hi + std::string(static_cast<size_t>(width), ' ') + kEsc + "[" +
                     NumberText(width) + "D");
  SendText(door, hi + ModeText(true));
  if (initial.size() > 1) {
    f.text = std::string(initial);
    f.position = f.Length() + 1;
    f.Follow();
    SendText(door, f.Fits() ? hi + f.text : f.Painted(hi));
  }
  // The text grows to kLongestText characters at most (a longer one taken over keeps its
  // length): a character typed beyond that is not placed.
  const int64_t longest = std::max<int64_t>(kLongestText, f.Length());

  for (;;) {
    const Key key = ReadEditKey(door);
    const bool fitted = f.Fits();
    std::string& text = f.text;
    int64_t& position = f.position;
    const int64_t length = f.Length();
    const auto at = static_cast<size_t>(position - 1);  // index of the character under the cursor
    // What a field that fits is sent for the key (the field's bytes as they always were).
    std::string sent;
    switch (key.what) {
      case EditKey::kNone:
        continue;
      case EditKey::kEnter:
        SendRemote(door, door.colors.ColorReset);
        return text;
      case EditKey::kLeft:
        if (position > 1) position -= 1;
        sent = kEsc + "[1D";
        break;
      case EditKey::kRight:
        if (position <= length) {
          position += 1;
          sent = kEsc + "[1C";
        }
        break;
      case EditKey::kBackspace: {
        const std::string rest = text.substr(std::min(at, text.size()));
        text = (position > 1 ? text.substr(0, at - 1) : std::string()) + rest;
        sent = kEsc + "[1D" + kEsc + "[s" + kEsc + "[K" + rest + kEsc + "[u";
        if (position > 1) position -= 1;
        break;
      }
      case EditKey::kDelete:
        if (position <= length) {
          const std::string after = text.substr(at + 1);
          text = text.substr(0, at) + after;
          sent = kEsc + "[s" + kEsc + "[K" + after + kEsc + "[u";
        }
        break;
      case EditKey::kInsert:
        insert = !insert;
        SendText(door, ModeText(insert));
        continue;
      case EditKey::kHome:
        position = 1;
        sent = kEsc + "[" + NumberText(length) + "D";
        break;
      case EditKey::kEnd:
        if (position <= length) {
          sent = kEsc + "[" + NumberText(length - position + 1) + "C";
          position = length + 1;
        }
        break;
      case EditKey::kChar:
        if (position > length || insert) {
          if (length >= longest) continue;  // full: the character is not placed
        }
        sent = std::string(1, key.ch);
        if (position > length) {
          text += key.ch;
        } else if (insert) {
          const std::string rest = text.substr(at);
          text = text.substr(0, at) + key.ch + rest;
          sent += kEsc + "[s" + kEsc + "[K" + rest + kEsc + "[" + NumberText(row) + ";" +
                  NumberText(position + 1) + "H";
        } else {
          text[at] = key.ch;
        }
        position += 1;
        break;
    }
    f.Follow();
    if (fitted && f.Fits()) {
      if (!sent.empty()) SendText(door, sent);
    } else {
      SendText(door, f.Painted(hi));
    }
  }
}

}  // namespace morva
