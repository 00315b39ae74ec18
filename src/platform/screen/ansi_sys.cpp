#include "platform/screen/ansi_sys.h"

#include <algorithm>

namespace morva {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kMaxSequence = 256;
constexpr size_t kMaxParams = 16;
constexpr int kMaxParamValue = 9999;

// SGR colour numbers run black, red, green, yellow, blue, magenta, cyan, white; the PC
// attribute has blue in bit 0 and red in bit 2.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The count of a cursor movement: a missing or zero parameter is 1.
int Count(const std::vector<int>& params, size_t index) {
  const int value = index < params.size() ? params[index] : -1;
  return value <= 0 ? 1 : value;
}

int Param(const std::vector<int>& params, size_t index) {
  return index < params.size() && params[index] >= 0 ? params[index] : 0;
}

}  // namespace

// ---- parser ----

void AnsiParser::Feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::kGround) {
      // Characters that are neither control characters nor ESC go to the handler as runs.
      size_t end = i;
      while (end < bytes.size() && static_cast<uint8_t>(bytes[end]) >= 0x20) ++end;
      if (end > i) {
        handler_.PrintRun(bytes.substr(i, end - i));
        i = end;
        continue;
      }
    }
    Feed(static_cast<uint8_t>(bytes[i++]));
  }
}

void AnsiParser::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        length_ = 1;
      } else {
        handler_.Print(byte);
      }
      return;

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        marker_ = 0;
        params_.clear();
        current_ = -1;
        ++length_;
      } else if (byte == kEsc) {
        length_ = 1;  // the first ESC led nowhere; start again from this one
      } else if (byte >= 0x20 && byte <= 0x2F && ++length_ <= kMaxSequence) {
        // an intermediate byte (ESC ( B): the sequence ends with the next byte
      } else {
        Abandon();
        if (byte < 0x20) handler_.Print(byte);  // a control character still acts
      }
      return;

    case State::kQuoted:
      if (++length_ > kMaxSequence) {
        state_ = State::kSkip;
      } else if (static_cast<char>(byte) == quote_) {
        state_ = State::kCsi;
      }
      return;

    case State::kSkip:
      if (byte >= 0x40 && byte <= 0x7E) {
        Abandon();
      } else if (byte == kEsc) {
        state_ = State::kEscape;
        length_ = 1;
      } else if (byte < 0x20) {
        Abandon();
        handler_.Print(byte);
      }
      return;

    case State::kCsi:
      break;
  }

  // Inside ESC [ ...
  if (++length_ > kMaxSequence) {
    state_ = State::kSkip;
    Feed(byte);
    return;
  }
  if (byte >= '0' && byte <= '9') {
    current_ = std::min(kMaxParamValue, std::max(current_, 0) * 10 + (byte - '0'));
  } else if (byte == ';') {
    if (params_.size() < kMaxParams) params_.push_back(current_);
    current_ = -1;
  } else if (byte == '=' || byte == '?' || byte == '<' || byte == '>') {
    if (params_.empty() && current_ < 0 && marker_ == 0) marker_ = static_cast<char>(byte);
  } else if (byte == '"' || byte == '\'') {
    quote_ = static_cast<char>(byte);
    state_ = State::kQuoted;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    Dispatch(static_cast<char>(byte));
  } else if (byte == kEsc) {
    state_ = State::kEscape;
    length_ = 1;
  } else if (byte < 0x20 || byte >= 0x80) {
    // Not part of any sequence: the sequence so far is dropped, the byte acts as usual.
    Abandon();
    handler_.Print(byte);
  }
  // Anything else (intermediate bytes, DEL) is skipped.
}

void AnsiParser::Dispatch(char final_byte) {
  if ((current_ >= 0 || !params_.empty()) && params_.size() < kMaxParams)
    params_.push_back(current_);
  Abandon();
  handler_.Csi(marker_, params_, final_byte);
}

// ---- interpreter ----

AnsiSys::AnsiSys(TextScreen& screen, int window_bottom)
    : screen_(screen), parser_(*this), window_bottom_(std::clamp(window_bottom, 1, kScreenRows)) {}

void AnsiSys::ClearWindow() {
  screen_.Fill(CellRect{1, 1, window_bottom_, kScreenCols}, ' ', screen_.Attribute());
  screen_.SetCursor(1, 1);
}

void AnsiSys::ScrollWindow() {
  screen_.ScrollUp(CellRect{1, 1, window_bottom_, kScreenCols}, 1, kDefaultAttribute);
}

void AnsiSys::Print(uint8_t ch) {
  switch (ch) {
    case 7:
      if (beep_) beep_();
      return;
    case 8:
      if (screen_.CursorCol() > 1) screen_.SetCursor(screen_.CursorRow(), screen_.CursorCol() - 1);
      return;
    case 9: {
      // DOS console output expands a tab into blanks up to the next multiple of 8.
      const int blanks = 8 - (screen_.CursorCol() - 1) % 8;
      for (int i = 0; i < blanks; ++i) PutGlyph(' ');
      return;
    }
    case 10:
      LineFeed();
      return;
    case 13:
      screen_.SetCursor(screen_.CursorRow(), 1);
      return;
    default:
      PutGlyph(ch);
  }
}

void AnsiSys::PrintRun(std::string_view run) {
  while (!run.empty()) {
    const int row = screen_.CursorRow();
    const int col = screen_.CursorCol();
    // What fits up to column 79 goes in at once; the character in column 80 wraps (or
    // stays, with wrapping off) as a single one does.
    const size_t fits = static_cast<size_t>(kScreenCols - col);
    if (fits == 0) {
      PutGlyph(static_cast<uint8_t>(run.front()));
      run.remove_prefix(1);
      continue;
    }
    const size_t part = std::min(fits, run.size());
    screen_.PutRun(row, col, run.substr(0, part), screen_.Attribute());
    screen_.SetCursor(row, col + static_cast<int>(part));
    run.remove_prefix(part);
  }
}

void AnsiSys::PutGlyph(uint8_t ch) {
  const int row = screen_.CursorRow();
  const int col = screen_.CursorCol();
  screen_.Put(row, col, ch, screen_.Attribute());
  if (col < kScreenCols) {
    screen_.SetCursor(row, col + 1);
  } else if (wrap_) {
    // The BIOS teletype wraps at once, not on the next character as a VT100 does.
    screen_.SetCursor(row, 1);
    LineFeed();
  }
}

void AnsiSys::LineFeed() {
  const int row = screen_.CursorRow();
  if (row >= window_bottom_) {
    // Only the text window scrolls; the status lines below it stay.
    ScrollWindow();
    screen_.SetCursor(window_bottom_, screen_.CursorCol());
  } else {
    screen_.SetCursor(row + 1, screen_.CursorCol());
  }
}

void AnsiSys::MoveTo(int row, int col) {
  screen_.SetCursor(std::clamp(row, 1, window_bottom_), std::clamp(col, 1, kScreenCols));
}

void AnsiSys::Csi(char private_marker, const std::vector<int>& params, char final_byte) {
  if (private_marker != 0) {
    // ESC[=7h / ESC[=7l (and the ? form): line wrap on / off. Other modes are video modes,
    // which a text screen of fixed size ignores, as it ignores the "<" and ">" forms.
    const bool mode = private_marker == '=' || private_marker == '?';
    if (mode && (final_byte == 'h' || final_byte == 'l') && Param(params, 0) == 7)
      wrap_ = final_byte == 'h';
    return;
  }
  const int row = screen_.CursorRow();
  const int col = screen_.CursorCol();
  switch (final_byte) {
    case 'H':
    case 'f':
      MoveTo(Count(params, 0), Count(params, 1));
      break;
    case 'A':
      MoveTo(row - Count(params, 0), col);
      break;
    case 'B':
      MoveTo(row + Count(params, 0), col);
      break;
    case 'C':
      MoveTo(row, col + Count(params, 0));
      break;
    case 'D':
      MoveTo(row, col - Count(params, 0));
      break;
    case 'J':
      if (Param(params, 0) == 2) ClearWindow();
      break;
    case 'K': {
      // 0: cursor to end of row (the ANSI.SYS form); 1: start of row to cursor; 2: the row.
      const int mode = Param(params, 0);
      const int from = mode == 0 ? col : 1;
      const int to = mode == 1 ? col : kScreenCols;
      if (mode <= 2) screen_.Fill(CellRect{row, from, row, to}, ' ', screen_.Attribute());
      break;
    }
    case 's':
      saved_row_ = row;
      saved_col_ = col;
      break;
    case 'u':
      MoveTo(saved_row_, saved_col_);
      break;
    case 'm':
      SelectGraphicRendition(params);
      break;
    default:
      // Everything else is swallowed, notably "p" (keyboard reassignment) and "n" (the
      // cursor position report, which would type text into the keyboard buffer).
      break;
  }
}

void AnsiSys::SelectGraphicRendition(const std::vector<int>& params) {
  int attr = screen_.Attribute();
  const auto set_fg = [&attr](int colour) { attr = (attr & ~0x07) | colour; };
  const auto set_bg = [&attr](int colour) { attr = (attr & ~0x70) | (colour << 4); };
  const size_t count = std::max<size_t>(params.size(), 1);
  for (size_t i = 0; i < count; ++i) {
    const int p = Param(params, i);
    if (p == 0) {
      attr = kDefaultAttribute;
      reverse_ = false;
    } else if (p == 1) {
      attr |= 0x08;
    } else if (p == 5) {
      attr |= 0x80;
    } else if (p == 7) {
      if (!reverse_) {
        const int fg = attr & 0x07;
        set_fg((attr >> 4) & 0x07);
        set_bg(fg);
        reverse_ = true;
      }
    } else if (p == 8) {
      attr &= ~0x08;
      set_fg((attr >> 4) & 0x07);
    } else if (p >= 30 && p <= 37) {
      reverse_ ? set_bg(kPcColour[p - 30]) : set_fg(kPcColour[p - 30]);
    } else if (p >= 40 && p <= 47) {
      reverse_ ? set_fg(kPcColour[p - 40]) : set_bg(kPcColour[p - 40]);
    }
  }
  screen_.SetAttribute(static_cast<uint8_t>(attr));
}

}  // namespace morva
