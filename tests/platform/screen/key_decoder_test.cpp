/*
 * Feeds terminal bytes to a KeyDecoder and compares the keys that come out, where a key is a
 * string: a character, or ExtendedKey of a scan code for keys such as arrows. Bytes enter through
 * Feed, Flush settles what is still held, and Next hands out keys until it returns an empty
 * string. The table of cases is decoded twice, from one Feed and byte by byte, and both runs must
 * agree. The tests after it cover Alt-letters, what is held between reads, and high bytes with
 * UTF-8 off.
 */
#include "platform/screen/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/screen/local_console.h"

namespace morva {
namespace {

using Keys = std::vector<std::string>;

std::string X(int scan) {
  return ExtendedKey(static_cast<uint8_t>(scan));
}

Keys Drain(KeyDecoder& decoder) {
  Keys keys;
  // An empty string means no key is ready, not that the decoder holds nothing: a lone ESC stays
  // inside until a later Feed or Flush settles it.
  for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) keys.push_back(key);
  return keys;
}

// Decodes `input` fed at once, then Flush.
Keys DecodeAll(const std::string& input) {
  KeyDecoder decoder;
  decoder.Feed(input);
  decoder.Flush();
  return Drain(decoder);
}

// The same bytes arriving one read at a time, without a timeout between them.
Keys DecodeBytewise(const std::string& input) {
  KeyDecoder decoder;
  Keys keys;
  for (char ch : input) {
    decoder.Feed(std::string(1, ch));
    // Taking keys out after each byte makes the decoder keep a half-read sequence across calls of
    // Next as well as across calls of Feed.
    for (auto& k : Drain(decoder)) keys.push_back(k);
  }
  // Stands for the timeout after the last byte. Without it, input that stops inside a sequence,
  // such as ESC [ 1 ; would leave its keys held.
  decoder.Flush();
  for (auto& k : Drain(decoder)) keys.push_back(k);
  return keys;
}

struct KeyCase {
  const char* name;
  std::string input;
  Keys keys;
};

// googletest finds this by its name and argument type, so a failure shows the case name instead of
// a raw dump of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyDecoderTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTest, DecodesAtOnceAndBytewise) {
  EXPECT_EQ(DecodeAll(GetParam().input), GetParam().keys);
  EXPECT_EQ(DecodeBytewise(GetParam().input), GetParam().keys);
}

// A std::string, so that kEsc + letter appends a character; with a char pointer the same + would
// move the address.
const std::string kEsc = "\x1b";

// Some literals are split after \x1b or a UTF-8 byte because a hex escape takes in each hex digit
// that follows: "\x1bc" would be one escape, not ESC and c. In "EnterForms" the six bytes pair up
// as CR LF, CR, CR LF, LF, which makes four Enters. In "Modifiers" the number after the semicolon
// picks the scan code: 1;2A still gives the plain arrow 72, while 1;5D gives 115 instead of 75.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyDecoderTest,
    testing::Values(
        KeyCase{"Plain", "aZ5 ", {"a", "Z", "5", " "}},
        KeyCase{"ControlsPass", "\x01\t\x03", {"\x01", "\t", "\x03"}},
        KeyCase{"ArrowsCsi", "\x1b[A\x1b[B\x1b[C\x1b[D", {X(72), X(80), X(77), X(75)}},
        KeyCase{"ArrowsSs3", "\x1bOA\x1bOB\x1bOC\x1bOD", {X(72), X(80), X(77), X(75)}},
        KeyCase{"HomeEndForms",
                "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                {X(71), X(79), X(71), X(79), X(71), X(79), X(71), X(79)}},
        KeyCase{"InsDelPages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {X(82), X(83), X(73), X(81)}},
        KeyCase{"XtermF1toF4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(59), X(60), X(61), X(62)}},
        KeyCase{"VtF1toF5",
                "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
                {X(59), X(60), X(61), X(62), X(63)}},
        KeyCase{"LinuxConsoleF1toF5",
                "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
                {X(59), X(60), X(61), X(62), X(63)}},
        KeyCase{"F6toF12",
                "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                {X(64), X(65), X(66), X(67), X(68), X(133), X(134)}},
        KeyCase{"ShiftTab", "\x1b[Z", {X(15)}},
        KeyCase{"Modifiers",
                "\x1b[1;2A\x1b[1;5D\x1b[1;5C\x1b[5;5~\x1b[1;3P\x1b[15;2~\x1b[21;5~",
                {X(72), X(115), X(116), X(132), X(104), X(88), X(103)}},
        KeyCase{"ModifierComboThePcLacksDropped", "\x1b[1;6Ax", {"x"}},
        KeyCase{"UnknownSequencesSwallowed", "\x1b[99~\x1b[200~a\x1b[E\x1b[[Zb", {"a", "b"}},
        KeyCase{"KeysAroundSequences", "x\x1b[Ay", {"x", X(72), "y"}},
        KeyCase{"AltLetters",
                "\x1bh\x1bR\x1bj\x1b"
                "c\x1bz\x1bQ",
                {X(35), X(19), X(36), X(46), X(44), X(16)}},
        KeyCase{"AltDigits",
                "\x1b"
                "1\x1b"
                "9\x1b"
                "0",
                {X(120), X(128), X(129)}},
        KeyCase{"LoneEscOnFlush", kEsc, {"\x1b"}}, KeyCase{"EscEsc", "\x1b\x1b", {"\x1b", "\x1b"}},
        KeyCase{"EscThenEnter", "\x1b\r", {"\x1b", "\r"}},
        KeyCase{"EscOAloneIsAltO", "\x1bO", {X(24)}},
        KeyCase{"EscBracketAloneIsEscAndBracket", "\x1b[", {"\x1b", "["}},
        KeyCase{"CutSequenceGivesPlainKeys", "\x1b[1;", {"\x1b", "[", "1", ";"}},
        KeyCase{"EnterForms", "\r\n\r\r\n\n", {"\r", "\r", "\r", "\r"}},
        KeyCase{"KeypadEnter", "\x1bOM", {"\r"}},
        KeyCase{"KeypadApplicationDigits", "\x1bOp\x1bOy\x1bOk", {"0", "9", "+"}},
        KeyCase{"BackspaceForms", "\x7f\b", {"\b", "\b"}},
        KeyCase{"Utf8ToCp437", "\xC3\xA9\xE2\x96\x91\xC3\x87", {"\x82", "\xB0", "\x80"}},
        KeyCase{"Utf8WithoutCp437Dropped",
                "a\xE4\xB8\xAD"
                "b",
                {"a", "b"}},
        KeyCase{"BrokenUtf8Dropped", "\xC3x\xA9y", {"x", "y"}},
        KeyCase{"CutUtf8DroppedOnFlush", "z\xE2\x96", {"z"}}),
    [](const testing::TestParamInfo<KeyCase>& param_info) {
      // googletest takes only letters, digits and underscores here and needs unique names, so case
      // names have no spaces or dashes.
      return std::string(param_info.param.name);
    });

// Every Alt-letter of the PC keyboard.
TEST(KeyDecoderAltTest, AltLetterScanCodes) {
  const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  // Runs parallel to letters, in keyboard rows: Q to P are 16 to 25, A to L are 30 to 38, Z to M
  // are 44 to 50. A change to one list needs the same change in the other.
  const int codes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (size_t i = 0; i < letters.size(); ++i) {
    // Lower case, as a terminal sends Alt-letter; upper case for Alt-Shift-letter. ESC O is
    // the terminal's own prefix, so its upper case is tested alone above.
    EXPECT_EQ(DecodeAll(kEsc + char(letters[i] | 0x20)), Keys{X(codes[i])}) << letters[i];
    if (letters[i] != 'O') {
      EXPECT_EQ(DecodeAll(kEsc + letters[i]), Keys{X(codes[i])}) << letters[i];
    }
  }
}

TEST(KeyDecoderPendingTest, EscWaitsForMoreBytesUntilFlushed) {
  KeyDecoder decoder;
  decoder.Feed("a\x1b");
  EXPECT_EQ(decoder.Next(), "a");
  EXPECT_EQ(decoder.Next(), "");
  // Next returned an empty string though ESC is held; Pending is what tells this state from having
  // no input.
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("[");
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("B");
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.Next(), X(80));

  decoder.Feed("\x1b");
  decoder.Flush();
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.Next(), "\x1b");
  decoder.Flush();  // nothing held: nothing happens
  EXPECT_EQ(decoder.Next(), "");
}

// CR gives its Enter at once, without waiting to see whether LF follows. The decoder remembers the
// CR and drops one LF after it, even in a later Feed; the second LF is an Enter of its own.
TEST(KeyDecoderPendingTest, CrLfSplitAcrossReadsIsOneEnter) {
  KeyDecoder decoder;
  decoder.Feed("\r");
  EXPECT_EQ(Drain(decoder), Keys{"\r"});
  decoder.Feed("\n");
  EXPECT_EQ(Drain(decoder), Keys{});
  decoder.Feed("\n");
  EXPECT_EQ(Drain(decoder), Keys{"\r"});
}

// With true UTF-8 decoding, stray bytes like these are dropped, as in "BrokenUtf8Dropped"; passing
// false turns that off.
TEST(KeyDecoderPendingTest, WithoutUtf8HighBytesPassAsThemselves) {
  KeyDecoder decoder(false);
  decoder.Feed("\x82\xB0");
  EXPECT_EQ(Drain(decoder), (Keys{"\x82", "\xB0"}));
}

}  // namespace
}  // namespace morva
