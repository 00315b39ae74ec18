// MORVA_CALLER_CHARSET=utf-8: the caller's terminal speaks UTF-8 (see MakeUtf8Link); auto:
// the terminal type the caller reports chooses.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "platform/dos/cp437.h"
#include "platform/link/link.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

// The UTF-8 form of every CP437 byte from 128 up (all glyphs lie in the BMP: 2 or 3 bytes).
struct Encoded {
  char bytes[3] = {};
  uint8_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

const std::array<Encoded, 128>& HighGlyphs() {
  static const std::array<Encoded, 128> table = [] {
    std::array<Encoded, 128> out{};
    for (int i = 0; i < 128; ++i) {
      std::string utf8;
      AppendUtf8(utf8, Cp437ToUnicode(static_cast<uint8_t>(128 + i)));
      std::copy(utf8.begin(), utf8.end(), out[i].bytes);
      out[i].size = static_cast<uint8_t>(utf8.size());
    }
    return out;
  }();
  return table;
}

std::string_view EncodedOf(uint8_t c) {
  return HighGlyphs()[c - 128].view();
}

// What the front of the caller's raw bytes is.
struct Front {
  enum Kind { kNothing, kPartial, kDrop, kChar } kind = kNothing;
  size_t used = 0;   // raw bytes it takes (kDrop, kChar)
  uint8_t byte = 0;  // the CP437 byte (kChar)
};

// Decodes the first character of `raw`. A byte below 128 is itself. A sequence that is
// valid UTF-8 and names a glyph of the code page from 128 up is that byte; anything else
// (a stray continuation byte, a lead byte that cannot start a sequence, an overlong form,
// a surrogate, a character the code page lacks, or a picture of the control range, which
// must not become a control key) is dropped. A sequence cut short by a byte that cannot
// continue it is dropped up to that byte, which is then decoded on its own.
Front DecodeFront(std::string_view raw) {
  if (raw.empty()) return {};
  const auto lead = static_cast<uint8_t>(raw[0]);
  if (lead < 0x80) return {Front::kChar, 1, lead};
  const Utf8Sequence sequence = ReadUtf8Sequence(raw);
  if (sequence.kind == Utf8Sequence::kPartial) return {Front::kPartial, 0, 0};
  if (sequence.kind == Utf8Sequence::kBroken) return {Front::kDrop, sequence.length, 0};
  const std::optional<uint8_t> mapped =
      sequence.well_formed ? UnicodeToCp437(sequence.code_point) : std::nullopt;
  if (!mapped || *mapped < 0x80) return {Front::kDrop, sequence.length, 0};
  return {Front::kChar, sequence.length, *mapped};
}

class Utf8Link : public Link {
 public:
  explicit Utf8Link(std::unique_ptr<Link> line) : line_(std::move(line)) {}

  void Initialise() override { line_->Initialise(); }

  void Release() override {
    PushTailWaiting(kReleaseFlushMs);
    line_->Release();
  }

  LineStatus Status() override {
    PushTail();
    LineStatus status = line_->Status();
    if (status.char_waiting) Pull();
    status.char_waiting = Ready();
    status.output_empty = status.output_empty && TailEmpty();
    return status;
  }

  int ReceiveChar() override {
    if (!Ready()) Pull();
    const Front front = Normalised();
    if (front.kind != Front::kChar) return -1;
    raw_.erase(0, front.used);
    return front.byte;
  }

  bool SendChar(uint8_t c) override {
    if (!PushTail()) return false;
    if (c < 0x80) return line_->SendChar(c);
    const std::string_view encoded = EncodedOf(c);
    if (!line_->SendChar(static_cast<uint8_t>(encoded[0]))) return false;
    // Taken: the rest of the character follows before anything else is sent.
    tail_.assign(encoded.substr(1));
    tail_pos_ = 0;
    PushTail();
    return true;
  }

  size_t SendBytes(std::string_view bytes) override {
    if (!PushTail()) return 0;
    const auto high = [](char c) { return static_cast<uint8_t>(c) >= 0x80; };
    if (std::none_of(bytes.begin(), bytes.end(), high)) return line_->SendBytes(bytes);
    size_t taken = 0;
    while (taken < bytes.size()) {
      const std::string_view part = bytes.substr(taken, std::min(kRunPart, bytes.size() - taken));
      scratch_.clear();
      for (char c : part) {
        if (high(c)) {
          scratch_.append(EncodedOf(static_cast<uint8_t>(c)));
        } else {
          scratch_.push_back(c);
        }
      }
      const size_t held = line_->PendingOutput();
      const size_t sent = line_->SendBytes(scratch_);
      // The characters whose first byte the line took count as taken; the rest of the
      // last one, if the line took only part of it, is held as the tail.
      size_t at = 0;
      for (char c : part) {
        if (at >= sent) break;
        const size_t size = high(c) ? EncodedOf(static_cast<uint8_t>(c)).size() : 1;
        if (at + size > sent) {
          tail_.assign(scratch_, sent, at + size - sent);
          tail_pos_ = 0;
        }
        at += size;
        ++taken;
      }
      // A line that took less, or wrote out what it held, ends the call: the sender looks
      // at its keys before the next write.
      if (sent < scratch_.size() || line_->PendingOutput() < held + sent) break;
    }
    return taken;
  }

  bool Flush(int timeoutMs = -1) override {
    if (!PushTailWaiting(timeoutMs)) return false;
    return line_->Flush(timeoutMs);
  }

  bool WaitOutputEmpty(int timeoutMs) override {
    if (!PushTailWaiting(timeoutMs)) return false;
    return line_->WaitOutputEmpty(timeoutMs);
  }

  void LowerDtr() override { line_->LowerDtr(); }
  int InputFd() const override { return line_->InputFd(); }
  int CallerWaitFd() const override { return line_->CallerWaitFd(); }
  void AskTerminalType() override { line_->AskTerminalType(); }
  std::string TerminalType(int timeoutMs) override { return line_->TerminalType(timeoutMs); }

  // A child program gets the line's own bytes both ways: nothing is translated.
  std::optional<ChildFds> BeginChild() override {
    PushTailWaiting(-1);
    return line_->BeginChild();
  }
  void EndChild() override { line_->EndChild(); }
  int OutputFd() const override { return line_->OutputFd(); }
  bool BufferFull() const override { return line_->BufferFull(); }
  size_t PendingOutput() const override {
    return line_->PendingOutput() + (tail_.size() - tail_pos_);
  }
  void RelayToCaller(std::string_view bytes) override {
    PushTail();
    line_->RelayToCaller(bytes);
  }
  bool RelayFromCaller(std::string& out) override {
    // What was read for the door and not taken goes to the child as it came.
    out.append(raw_);
    raw_.clear();
    return line_->RelayFromCaller(out);
  }

 private:
  static constexpr size_t kRunPart = 4096;
  static constexpr int kReleaseFlushMs = 5000;

  bool TailEmpty() const { return tail_pos_ == tail_.size(); }

  // Offers the held rest of a character to the line; true when nothing is left held.
  bool PushTail() {
    while (tail_pos_ < tail_.size()) {
      if (!line_->SendChar(static_cast<uint8_t>(tail_[tail_pos_]))) return false;
      ++tail_pos_;
    }
    tail_.clear();
    tail_pos_ = 0;
    return true;
  }

  // PushTail, writing out what the line holds (up to `timeoutMs`) when it has no room.
  bool PushTailWaiting(int timeoutMs) {
    if (PushTail()) return true;
    line_->Flush(timeoutMs);
    return PushTail();
  }

  // The front of the raw bytes, with what is to be dropped dropped.
  Front Normalised() {
    for (;;) {
      const Front front = DecodeFront(raw_);
      if (front.kind != Front::kDrop) return front;
      raw_.erase(0, front.used);
    }
  }

  bool Ready() { return Normalised().kind == Front::kChar; }

  // Reads from the line until one whole character is there or the line has no more for
  // now. The rest stays in the line (and in the kernel), as the line keeps it: nothing
  // read here waits behind the character unseen.
  void Pull() {
    while (!Ready()) {
      const int c = line_->ReceiveChar();
      if (c < 0) return;
      raw_.push_back(static_cast<char>(c));
    }
  }

  std::unique_ptr<Link> line_;
  std::string raw_;      // the caller's bytes read from the line, not yet given out
  std::string tail_;     // the rest of a character whose first byte the line took
  size_t tail_pos_ = 0;  // how much of the tail the line has taken
  std::string scratch_;
};

}  // namespace

std::unique_ptr<Link> MakeUtf8Link(std::unique_ptr<Link> line) {
  return std::make_unique<Utf8Link>(std::move(line));
}

CallerCharsetChoice ParseCallerCharset(std::string_view name) {
  const std::string lower = LowerAscii(name);
  if (lower.empty() || lower == "cp437") return CallerCharsetChoice::kCp437;
  if (lower == "utf-8" || lower == "utf8") return CallerCharsetChoice::kUtf8;
  if (lower == "auto") return CallerCharsetChoice::kAuto;
  throw LinkError("MORVA_CALLER_CHARSET: \"" + std::string(name) +
                  "\": unknown character set (use cp437, utf-8 or auto)");
}

CallerCharset CharsetOfTerminalType(std::string_view terminalType) {
  const std::string type = LowerAscii(terminalType);
  // The families of today's terminals, by the start of the names they report
  // (xterm-256color, screen.xterm-256color, tmux-256color, rxvt-unicode, vt220, ...).
  static constexpr std::string_view kUtf8Families[] = {
      "xterm", "screen", "tmux",    "vt1",   "vt2",       "vt3",        "vt4",  "linux",
      "rxvt",  "putty",  "konsole", "gnome", "alacritty", "kitty",      "foot", "wezterm",
      "iterm", "st-",    "mlterm",  "eterm", "contour",   "ms-terminal"};
  if (type == "st") return CallerCharset::kUtf8;
  for (std::string_view family : kUtf8Families) {
    if (type.starts_with(family)) return CallerCharset::kUtf8;
  }
  // SyncTERM, NetRunner, ANSI-BBS, ANSI, PC-ANSI, and whatever else: the BBS's own bytes.
  return CallerCharset::kCp437;
}

namespace {

// MORVA_CALLER_CHARSET=auto: asks the line for the caller's terminal type, and at the
// first Initialise becomes the line itself (CP437) or a UTF-8 link over it. Until then
// (nothing is sent or read before Initialise) it is the line itself.
class AutoCharsetLink : public Link {
 public:
  explicit AutoCharsetLink(std::unique_ptr<Link> line) : link_(std::move(line)) {
    link_->AskTerminalType();
  }

  void Initialise() override {
    link_->Initialise();
    if (chosen_) return;
    chosen_ = true;
    const std::string type = link_->TerminalType(kTerminalTypeWaitMs);
    if (CharsetOfTerminalType(type) == CallerCharset::kUtf8) link_ = MakeUtf8Link(std::move(link_));
  }
  void Release() override { link_->Release(); }
  LineStatus Status() override { return link_->Status(); }
  int ReceiveChar() override { return link_->ReceiveChar(); }
  bool SendChar(uint8_t c) override { return link_->SendChar(c); }
  size_t SendBytes(std::string_view bytes) override { return link_->SendBytes(bytes); }
  bool BufferFull() const override { return link_->BufferFull(); }
  bool Flush(int timeoutMs = -1) override { return link_->Flush(timeoutMs); }
  bool WaitOutputEmpty(int timeoutMs) override { return link_->WaitOutputEmpty(timeoutMs); }
  void LowerDtr() override { link_->LowerDtr(); }
  int InputFd() const override { return link_->InputFd(); }
  int CallerWaitFd() const override { return link_->CallerWaitFd(); }
  void AskTerminalType() override {}
  std::string TerminalType(int timeoutMs) override { return link_->TerminalType(timeoutMs); }
  std::optional<ChildFds> BeginChild() override { return link_->BeginChild(); }
  void EndChild() override { link_->EndChild(); }
  int OutputFd() const override { return link_->OutputFd(); }
  size_t PendingOutput() const override { return link_->PendingOutput(); }
  void RelayToCaller(std::string_view bytes) override { link_->RelayToCaller(bytes); }
  bool RelayFromCaller(std::string& out) override { return link_->RelayFromCaller(out); }

 private:
  std::unique_ptr<Link> link_;
  bool chosen_ = false;
};

}  // namespace

std::unique_ptr<Link> WithCallerCharset(std::unique_ptr<Link> line, CallerCharsetChoice charset) {
  switch (charset) {
    case CallerCharsetChoice::kUtf8:
      return MakeUtf8Link(std::move(line));
    case CallerCharsetChoice::kAuto:
      return std::make_unique<AutoCharsetLink>(std::move(line));
    case CallerCharsetChoice::kCp437:
      break;
  }
  return line;
}

}  // namespace morva
