#include "platform/screen/ansi_sys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// The first byte from `from` on that is a control character (below 32), or the end. Plain
// text is scanned eight bytes at a time, each read as one 64-bit word.
size_t NextControl(std::string_view bytes, size_t from) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  size_t i = from;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    // Nonzero when one of the eight bytes is below 0x20: subtracting 0x20 sets a byte's high
    // bit when it was below 0x20 (or 0xA0 and above, which "& ~word" drops). A borrow into
    // the next byte starts only at a byte below 0x20, so a word without one is never taken
    // for one; the byte loop below then finds the exact place.
    if (((word - 0x20 * kOnes) & ~word & kHighBits) != 0) break;
  }
  while (i < size && static_cast<uint8_t>(data[i]) >= 0x20) ++i;
  return i;
}

// Where the plain text (characters, CR and LF) at the start of `bytes` ends.
size_t PlainEnd(std::string_view bytes) {
  size_t i = NextControl(bytes, 0);
  while (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n')) i = NextControl(bytes, i + 1);
  return i;
}

}  // namespace

// ---- parser ----

void AnsiParser::Feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::kGround) {
      // Characters that are neither control characters nor ESC go to the handler as runs.
      const size_t end = NextControl(bytes, i);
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

void AnsiSys::Write(std::string_view bytes) {
  // Plain text, then what follows it up to the parser's return to plain text, in turn.
  while (!bytes.empty()) {
    size_t plainEnd = 0;
    const size_t passed = PassUnseen(bytes, plainEnd);
    Feed(bytes.substr(passed, plainEnd - passed));
    bytes.remove_prefix(plainEnd);
    if (bytes.empty()) return;
    do {
      Write(bytes.front());
      bytes.remove_prefix(1);
    } while (!bytes.empty() && parser_.InSequence());
  }
}

void AnsiSys::Write(char ch) {
  const bool returns =
      ch == '\n' && bottom_line_feed_returns_ && screen_.CursorRow() == window_bottom_;
  parser_.Feed(static_cast<uint8_t>(ch));
  if (returns) screen_.SetCursor(window_bottom_, 1);
}

void AnsiSys::Feed(std::string_view bytes) {
  if (!bottom_line_feed_returns_) {
    parser_.Feed(bytes);
    return;
  }
  while (!bytes.empty()) {
    const size_t lineFeed = bytes.find('\n');
    if (lineFeed == std::string_view::npos) {
      parser_.Feed(bytes);
      return;
    }
    parser_.Feed(bytes.substr(0, lineFeed));
    Write('\n');
    bytes.remove_prefix(lineFeed + 1);
  }
}

// Plain text moves the cursor only rightwards and down: counting the rows the window has
// scrolled so far, the row the cursor is on in the whole text (scrolls + screen row) never
// goes back. So when the text scrolls the window K rows in all, what it writes while that
// row is K or less scrolls away before the end of the write: up to the step that takes the
// cursor to row K + 1, only the cursor is followed, and the window is then scrolled as far
// at once. Each row of the window has been scrolled by then, so each is a changed row, the
// last one only where it is known to be (already changed, or a character that is not a
// blank in attribute 7 went into it right after a scroll); otherwise nothing is passed
// over.
size_t AnsiSys::PassUnseen(std::string_view bytes, size_t& plainEnd) {
  plainEnd = bytes.size();
  if (parser_.InSequence()) return 0;
  const int bottom = window_bottom_;
  const int firstRow = screen_.CursorRow();
  // Short writes cannot scroll enough to be worth a look.
  if (bottom < 2 || firstRow > bottom || bytes.size() < static_cast<size_t>(bottom) * 8) {
    plainEnd = PlainEnd(bytes);
    return 0;
  }
  const uint8_t attr = screen_.Attribute();
  // The state after each of the last steps down (a line feed or a wrap).
  struct Step {
    size_t end = 0;
    int scrolls = 0;
    int row = 0;
    int col = 0;
    bool moved = false;
    bool lastRowChanged = false;
  };
  // A ring of the last steps, as many as the window has rows and more (a power of two).
  constexpr size_t kSteps = std::bit_ceil(static_cast<size_t>(kScreenRows) + 1);
  std::array<Step, kSteps> steps;
  size_t stepCount = 0;
  int scrolls = 0;
  int row = firstRow;
  int col = screen_.CursorCol();
  bool moved = false;           // the cursor left where it was
  bool afterScroll = false;     // nothing was written since the last scroll
  bool lastRowChanged = false;  // a cell of the last row is known to have changed
  const auto stepDown = [&](size_t end) {
    if (row < bottom) {
      ++row;
      moved = true;
    } else {
      ++scrolls;
      afterScroll = true;
    }
    steps[stepCount % kSteps] = Step{end, scrolls, row, col, moved, lastRowChanged};
    ++stepCount;
  };
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t end = NextControl(bytes, i);
    size_t k = i;
    while (k < end) {
      if (afterScroll) {
        // The first character after a scroll goes into the blanked last row.
        if (bytes[k] != ' ' || attr != kDefaultAttribute) lastRowChanged = true;
        afterScroll = false;
      }
      const size_t left = end - k;
      if (!wrap_) {
        if (col < kScreenCols) moved = true;
        col = static_cast<int>(std::min<size_t>(kScreenCols, static_cast<size_t>(col) + left));
        break;
      }
      const auto room = static_cast<size_t>(kScreenCols + 1 - col);  // up to column 80
      moved = true;
      if (left < room) {
        col += static_cast<int>(left);
        break;
      }
      // The character in column 80 wraps at once.
      k += room;
      col = 1;
      stepDown(k);
    }
    i = end;
    if (i == bytes.size()) break;
    if (bytes[i] == '\r') {
      moved = moved || col != 1;
      col = 1;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        // CR LF, the common line end, in one go: the LF then finds the cursor in column 1.
        ++i;
        stepDown(i + 1);
      }
    } else if (bytes[i] == '\n') {
      if (row == bottom && bottom_line_feed_returns_) {
        moved = moved || col != 1;
        col = 1;
      }
      stepDown(i + 1);
    } else {
      break;  // any other control character ends the plain text
    }
    ++i;
  }
  plainEnd = i;
  // The step that takes the cursor to row scrolls + 1 of the whole text.
  const long firstSeen = static_cast<long>(scrolls) + 1 - firstRow;
  if (firstSeen < 1 || stepCount - static_cast<size_t>(firstSeen) >= kSteps) return 0;
  const Step& at = steps[static_cast<size_t>(firstSeen - 1) % kSteps];
  if (at.scrolls < 1 || !(at.lastRowChanged || screen_.RowDirty(bottom))) return 0;
  screen_.ScrollUp(CellRect{1, 1, bottom, kScreenCols}, at.scrolls, kDefaultAttribute);
  screen_.MarkRowsDirty(1, bottom);
  screen_.SetCursor(at.row, at.col);
  if (at.moved) screen_.MarkCursorDirty();
  passed_over_ += at.end;
  return at.end;
}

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
