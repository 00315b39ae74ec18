#include "platform/screen/key_decoder.h"

#include <vector>

#include "platform/dos/cp437.h"
#include "platform/screen/local_console.h"

namespace morva {

namespace {

constexpr char kEsc = '\x1b';

// A key with the PC scan codes it has alone and with Shift, Ctrl and Alt (0: the PC has no
// such combination).
struct PcKey {
  uint8_t plain, shift, ctrl, alt;
};

constexpr PcKey kUpKey{72, 72, 141, 152};
constexpr PcKey kDownKey{80, 80, 145, 160};
constexpr PcKey kLeftKey{75, 75, 115, 155};
constexpr PcKey kRightKey{77, 77, 116, 157};
constexpr PcKey kHomeKey{71, 71, 119, 151};
constexpr PcKey kEndKey{79, 79, 117, 159};
constexpr PcKey kPgUpKey{73, 73, 132, 153};
constexpr PcKey kPgDnKey{81, 81, 118, 161};
constexpr PcKey kInsKey{82, 82, 146, 162};
constexpr PcKey kDelKey{83, 83, 147, 163};
constexpr PcKey kShiftTabKey{15, 15, 0, 0};

PcKey FunctionKey(int n) {  // n = 1..12
  if (n == 11) return PcKey{133, 135, 137, 139};
  if (n == 12) return PcKey{134, 136, 138, 140};
  const auto i = static_cast<uint8_t>(n - 1);
  return PcKey{static_cast<uint8_t>(59 + i), static_cast<uint8_t>(84 + i),
               static_cast<uint8_t>(94 + i), static_cast<uint8_t>(104 + i)};
}

// The scan code of `key` with an xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4);
// 0 when the PC has no such key.
uint8_t WithModifier(const PcKey& key, int modifier) {
  switch (modifier) {
    case 1:
      return key.plain;
    case 2:
      return key.shift;
    case 3:
      return key.alt;
    case 5:
      return key.ctrl;
    default:
      return 0;
  }
}

// PC Alt-letter scan codes, A to Z.
constexpr uint8_t kAltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

bool IsLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// Keys of ESC O x and of the final letter of ESC [ ... x.
const PcKey* LetterKey(char final_byte) {
  switch (final_byte) {
    case 'A':
      return &kUpKey;
    case 'B':
      return &kDownKey;
    case 'C':
      return &kRightKey;
    case 'D':
      return &kLeftKey;
    case 'H':
      return &kHomeKey;
    case 'F':
      return &kEndKey;
    case 'Z':
      return &kShiftTabKey;
    default:
      return nullptr;
  }
}

// Keys of ESC [ n ~.
bool TildeKey(int n, PcKey& key) {
  switch (n) {
    case 1:
    case 7:
      key = kHomeKey;
      return true;
    case 2:
      key = kInsKey;
      return true;
    case 3:
      key = kDelKey;
      return true;
    case 4:
    case 8:
      key = kEndKey;
      return true;
    case 5:
      key = kPgUpKey;
      return true;
    case 6:
      key = kPgDnKey;
      return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      key = FunctionKey(n - 10);
      return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      key = FunctionKey(n - 11);
      return true;
    case 23:
    case 24:
      key = FunctionKey(n - 12);
      return true;
    default:
      return false;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  held_.append(bytes);
  Decode(false);
}

std::string KeyDecoder::Next() {
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::Flush() {
  Decode(true);
}

void KeyDecoder::Emit(std::string key) {
  keys_.push_back(std::move(key));
  after_cr_ = false;
}

void KeyDecoder::Decode(bool flushing) {
  size_t start = 0;
  while (start < held_.size()) {
    const size_t used = DecodeOne(std::string_view(held_).substr(start), flushing);
    if (used == 0) break;
    start += used;
  }
  held_.erase(0, start);
}

size_t KeyDecoder::DecodeOne(std::string_view bytes, bool flushing) {
  const char ch = bytes[0];
  if (ch == kEsc) return DecodeEscape(bytes, flushing);
  if (utf8_ && static_cast<uint8_t>(ch) >= 0x80) return DecodeUtf8(bytes, flushing);
  if (ch == '\r') {
    Emit("\r");
    after_cr_ = true;
  } else if (ch == '\n') {
    if (after_cr_)
      after_cr_ = false;  // the LF of a CR LF pair
    else
      Emit("\r");
  } else if (ch == '\x7f') {
    Emit("\b");  // the Backspace key of most terminals
  } else {
    Emit(std::string(1, ch));
  }
  return 1;
}

size_t KeyDecoder::DecodeEscape(std::string_view bytes, bool flushing) {
  // With too few bytes: wait for more, or, when no more came, the ESC is a key of its own
  // and whatever followed it is read as plain keys.
  const auto incomplete = [&]() -> size_t {
    if (!flushing) return 0;
    Emit(std::string(1, kEsc));
    return 1;
  };
  if (bytes.size() < 2) return incomplete();
  const char second = bytes[1];

  if (second == 'O') {
    if (bytes.size() < 3) {
      if (!flushing) return 0;
      Emit(ExtendedKey(scan::kAltO));
      return 2;
    }
    const char third = bytes[2];
    if (const PcKey* key = LetterKey(third)) {
      Emit(ExtendedKey(key->plain));
    } else if (third >= 'P' && third <= 'S') {
      Emit(ExtendedKey(FunctionKey(third - 'P' + 1).plain));
    } else if (third == 'M') {
      Emit("\r");
    } else if (third >= 'p' && third <= 'y') {
      Emit(std::string(1, static_cast<char>('0' + (third - 'p'))));
    } else if (third == 'k' || third == 'm' || third == 'j' || third == 'o' || third == 'n') {
      const char* keypad = third == 'k'   ? "+"
                           : third == 'm' ? "-"
                           : third == 'j' ? "*"
                           : third == 'o' ? "/"
                                          : ".";
      Emit(keypad);
    }
    return 3;
  }

  if (second == '[') {
    // Linux console function keys: ESC [ [ A..E are F1..F5.
    if (bytes.size() >= 3 && bytes[2] == '[') {
      if (bytes.size() < 4) return incomplete();
      if (bytes[3] >= 'A' && bytes[3] <= 'E')
        Emit(ExtendedKey(FunctionKey(bytes[3] - 'A' + 1).plain));
      return 4;
    }
    std::vector<int> params;
    int current = -1;
    size_t i = 2;
    for (;; ++i) {
      if (i >= bytes.size()) return incomplete();
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b >= '0' && b <= '9') {
        current = (current < 0 ? 0 : current) * 10 + (b - '0');
        if (current > 9999) current = 9999;
      } else if (b == ';') {
        params.push_back(current);
        current = -1;
      } else if (b >= 0x20 && b <= 0x3F) {
        // other parameter and intermediate bytes: skipped
      } else if (b >= 0x40 && b <= 0x7E) {
        break;
      } else {
        // Not a sequence after all: ESC is a key, the rest are read on their own.
        Emit(std::string(1, kEsc));
        return 1;
      }
    }
    params.push_back(current);
    const char final_byte = bytes[i];
    const int modifier = params.size() >= 2 && params[1] > 0 ? params[1] : 1;
    PcKey key{};
    bool known = false;
    if (const PcKey* letter = LetterKey(final_byte)) {
      key = *letter;
      known = true;
    } else if (final_byte >= 'P' && final_byte <= 'S') {
      key = FunctionKey(final_byte - 'P' + 1);  // xterm's modified F1-F4: ESC [ 1 ; m P
      known = true;
    } else if (final_byte == '~') {
      known = TildeKey(params[0], key);
    }
    if (known) {
      const uint8_t code = WithModifier(key, modifier);
      if (code != 0) Emit(ExtendedKey(code));
    }
    return i + 1;
  }

  if (IsLetter(second)) {
    const int index = (second | 0x20) - 'a';
    Emit(ExtendedKey(kAltLetter[index]));
    return 2;
  }
  if (second >= '0' && second <= '9') {
    Emit(ExtendedKey(second == '0' ? 129 : static_cast<uint8_t>(120 + (second - '1'))));
    return 2;
  }
  // ESC ESC, or ESC and something that makes no key with it: a plain Esc, and the next
  // byte is read on its own.
  Emit(std::string(1, kEsc));
  return 1;
}

size_t KeyDecoder::DecodeUtf8(std::string_view bytes, bool flushing) {
  const Utf8Sequence sequence = ReadUtf8Sequence(bytes);
  if (sequence.kind == Utf8Sequence::kPartial) return flushing ? 1 : 0;
  if (sequence.kind == Utf8Sequence::kBroken) return 1;  // a broken character's lead is dropped
  const auto mapped = UnicodeToCp437(sequence.code_point);
  if (mapped && *mapped >= 0x80) Emit(std::string(1, static_cast<char>(*mapped)));
  return sequence.length;
}

}  // namespace morva
