/*
 * Edits one field of text in place: a key is sorted into Alt combination, extended key, Backspace,
 * exit key or character, and only characters are checked against the mask. GETFIELD builds a
 * FieldEditor for a single call; its Run paints the field, loops over WaitKey and then repaints
 * the result in the final attribute. The text, the cursor position and the insert mode are shared
 * by the key handlers.
 */
#include "editor/getfield.h"

#include <algorithm>

#include "formats/text.h"
#include "platform/os/ascii.h"
#include "platform/screen/local_console.h"

namespace morva {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the mask lets `c` in at cursor position p (1-based) of `text`.
bool MaskAccepts(const std::string& mask, char c, const std::string& text, size_t p) {
  // Control characters never go into a field: a line end or a Ctrl-Z would break the
  // line structure of the text files the values are written to.
  if (static_cast<uint8_t>(c) < 32) return false;
  // Allows a minus only in position 1 and nothing in front of an existing one: in "-5" a digit
  // typed at position 1 is refused. That holds in overwrite mode too, so the sign has to be
  // deleted rather than typed over.
  auto minusRules = [&](std::string_view allowed) {
    if (allowed.find(c) == std::string_view::npos) return false;
    if (p == 1 && !text.empty() && text[0] == '-') return false;
    return c != '-' || p == 1;
  };
  if (mask == "I" || mask == "i") return IsDigit(c);
  if (mask == "W" || mask == "w") return minusRules("0123456789-");
  if (mask == "F" || mask == "f") return minusRules("-01234567890.");
  if (mask == "A" || mask == "a") return IsLetter(c) || IsDigit(c) || c == '-' || c == ' ';
  if (mask == "B" || mask == "b") return IsLetter(c);
  if (mask == "YN" || mask == "yn")
    return std::string_view("YyNn").find(c) != std::string_view::npos;
  return true;  // "X", "x", the empty mask: any character
}

// Holds a reference to the spec and a view of the initial text, so both must outlive it. p_ counts
// from 1 and stays between 1 and text_.size() + 1, the place just after the text; the erase and
// insert offsets rely on that.
class FieldEditor {
 public:
  FieldEditor(EditorConsole& io, const FieldSpec& spec, std::string_view initial)
      : io_(io),
        spec_(spec),
        length_(static_cast<size_t>(std::max(spec.length, 0))),
        initial_(initial) {
    text_ = std::string(initial.substr(0, length_));
  }

  std::string Run(uint8_t& exitKey) {
    Open();
    for (;;) {
      std::string key = WaitKey(io_);
      // Tested before the general extended keys, which Alt combinations also are: Extended would
      // store their code in exitKey, and the caller's value has to stay.
      if (IsAltCombination(key)) break;
      if (IsExtendedKey(key)) {
        if (Extended(static_cast<uint8_t>(key[1]), exitKey)) break;
        continue;
      }
      char c = key[0];
      // Only these capital masks convert case, and they do so before the mask test; "a" and "x"
      // keep what was typed.
      if (spec_.mask == "A" || spec_.mask == "X") c = UpperAscii(c);
      if (c == '\b') {
        Backspace();
      } else if (c == '\t' || c == '\r' || c == '\x1b') {
        exitKey = static_cast<uint8_t>(c);
        break;
      } else {
        Type(c);
      }
    }
    return Close();
  }

 private:
  TextScreen& screen() { return io_.screen(); }
  int ColumnOf(size_t p) const { return spec_.col + static_cast<int>(p) - 1; }

  void Open() {
    p_ = text_.size() + 1;
    if (!text_.empty()) {
      screen().PrintAt(spec_.row, spec_.col, std::string(length_, ' '), spec_.editAttr);
      screen().PrintAt(spec_.row, spec_.col, text_, spec_.editAttr);
    } else {
      screen().PrintAt(spec_.row, spec_.col, std::string(length_, static_cast<char>(spec_.fill)),
                       spec_.editAttr);
    }
    insert_ = spec_.startMode >= 1;
    if (!insert_) p_ = 1;
    ShowCursorShape();
    screen().SetCursorVisible(true);
    PlaceCursor();
  }

  std::string Close() {
    std::string result = LeftTrim(text_);
    screen().PrintAt(spec_.row, spec_.col, std::string(length_, ' '), spec_.finalAttr);
    screen().PrintAt(spec_.row, spec_.col, result, spec_.finalAttr);
    screen().SetCursorVisible(false);
    // A value longer than the field (a long path from a converted table) is shown cut;
    // passing through the field without changing it must not cut the stored value.
    if (initial_.size() > length_ && text_ == initial_.substr(0, length_)) {
      return LeftTrim(std::string(initial_));
    }
    return result;
  }

  void ShowCursorShape() {
    screen().SetCursorShape(insert_ ? spec_.insertCursorLine : spec_.overwriteCursorLine, 7);
  }
  void PlaceCursor() { screen().SetCursor(spec_.row, ColumnOf(p_)); }

  void Redraw() {
    screen().PrintAt(spec_.row, spec_.col, text_, spec_.editAttr);
    // The fill starts just past the text: with "AB" in a five-column field at column 18 it covers
    // columns 20 to 22, which also wipes a character that a deletion left there.
    if (text_.size() < length_) {
      screen().PrintAt(spec_.row, ColumnOf(text_.size() + 1),
                       std::string(length_ - text_.size(), static_cast<char>(spec_.fill)),
                       spec_.editAttr);
    }
    PlaceCursor();
  }

  void Refuse() {
    if (spec_.sound > 0) ErrorSound(io_);
  }

  // Returns true when the key ends input.
  bool Extended(uint8_t code, uint8_t& exitKey) {
    switch (code) {
      case scan::kLeft:
        if (p_ > 1) --p_;
        PlaceCursor();
        return false;
      case scan::kRight:
        if (p_ <= text_.size()) ++p_;
        PlaceCursor();
        return false;
      case scan::kHome:
        p_ = 1;
        PlaceCursor();
        return false;
      case scan::kEnd:
        // In a full field the cursor stops on the last character instead of behind it: with length
        // 5, five characters give position 5 and three give position 4.
        p_ = std::min(text_.size() + 1, std::max<size_t>(length_, 1));
        PlaceCursor();
        return false;
      case scan::kIns:
        insert_ = !insert_;
        ShowCursorShape();
        return false;
      case scan::kDel:
        if (text_.empty()) {
          Refuse();
          return false;
        }
        if (p_ <= text_.size()) text_.erase(p_ - 1, 1);
        Redraw();
        return false;
      default:
        exitKey = code;  // Shift-Tab gives 15, every other key its scan code
        return true;
    }
  }

  void Backspace() {
    if (text_.empty() || p_ <= 1) {
      Refuse();
      return;
    }
    // Position p_ is index p_ - 1, so the character left of the cursor is at p_ - 2: "ABC" at
    // position 3 becomes "AC" at position 2.
    text_.erase(p_ - 2, 1);
    --p_;
    Redraw();
  }

  void Type(char c) {
    if (!MaskAccepts(spec_.mask, c, text_, p_)) {
      Refuse();
      return;
    }
    bool changed = false;
    if (!insert_) {
      if (p_ <= text_.size()) {
        text_[p_ - 1] = c;
        changed = true;
      } else if (p_ == text_.size() + 1 && p_ <= length_) {
        // Behind the text, overwriting turns into appending while the field has room; a full field
        // refuses the key.
        text_.push_back(c);
        changed = true;
      }
    } else if (text_.size() < length_) {
      text_.insert(p_ - 1, 1, c);
      changed = true;
    }
    if (changed) {
      ++p_;
    } else {
      Refuse();
    }
    Redraw();
  }

  EditorConsole& io_;
  const FieldSpec& spec_;
  size_t length_;
  std::string_view initial_;
  std::string text_;
  size_t p_ = 1;
  bool insert_ = false;
};

}  // namespace

bool IsAltCombination(const std::string& key) {
  if (!IsExtendedKey(key)) return false;
  uint8_t code = static_cast<uint8_t>(key[1]);
  // The letter ranges follow the rows of the keyboard, Q to P, A to L and Z to M, because scan
  // codes are numbered by key position and not by letter.
  return (code >= scan::kAltQ && code <= scan::kAltP) ||
         (code >= scan::kAltA && code <= scan::kAltL) ||
         (code >= scan::kAltZ && code <= scan::kAltM) ||
         (code >= 104 && code <= 113) ||  // Alt-F1 to Alt-F10
         (code >= 120 && code <= 131);    // Alt-1 to Alt-0, Alt-minus, Alt-equals
}

std::string GETFIELD(EditorConsole& io, const FieldSpec& spec, std::string_view initial,
                     uint8_t& exitKey) {
  FieldEditor editor(io, spec, initial);
  return editor.Run(exitKey);
}

}  // namespace morva
