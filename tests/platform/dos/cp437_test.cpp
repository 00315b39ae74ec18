/*
 * Checks the translation between code page 437 bytes and Unicode in both directions, for single
 * characters and for whole strings. A table pins chosen glyphs, a loop over the byte values shows
 * that the reverse map undoes the forward one, and the last tests cover characters and broken
 * UTF-8 that have no byte to go to.
 */
#include "platform/dos/cp437.h"

#include <gtest/gtest.h>

namespace morva {
namespace {

TEST(Cp437Test, GlyphSpotChecks) {
  const struct {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'},
      {0x0C, U'\u2640'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB1, U'\u2592'},
      {0xB2, U'\u2593'}, {0xB3, U'\u2502'}, {0xB5, U'\u2561'}, {0xBA, U'\u2551'}, {0xBB, U'\u2557'},
      {0xBC, U'\u255D'}, {0xBF, U'\u2510'}, {0xC0, U'\u2514'}, {0xC4, U'\u2500'}, {0xC6, U'\u255E'},
      {0xC8, U'\u255A'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xD9, U'\u2518'}, {0xDA, U'\u250C'},
      {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFA, U'\u00B7'},
      {0xFB, U'\u221A'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << "byte " << int(c.byte);
}

TEST(Cp437Test, EveryByteHasItsOwnGlyphAndMapsBack) {
  for (int b = 1; b < 256; ++b) {
    // Bytes 0x00 and 0x20 both show as a space, so a space cannot map back to both; neither is
    // tried for the round trip.
    if (b == 0x20) continue;
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(b));
    for (int other = b + 1; other < 256; ++other)
      ASSERT_NE(glyph, Cp437ToUnicode(static_cast<uint8_t>(other))) << b << " and " << other;
    EXPECT_EQ(UnicodeToCp437(glyph), std::optional<uint8_t>(b)) << "byte " << b;
  }
}

TEST(Cp437Test, ReverseMapKeepsControlsAndRefusesForeignCharacters) {
  // Byte 13 is reached from two characters: the carriage return itself and the note U+266A that
  // the byte displays as.
  EXPECT_EQ(UnicodeToCp437(U'\r'), std::optional<uint8_t>(13));
  EXPECT_EQ(UnicodeToCp437(U'\x1b'), std::optional<uint8_t>(27));
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), std::optional<uint8_t>(0xE1));  // beta for sharp s
  EXPECT_EQ(UnicodeToCp437(U'\u4E2D'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // the euro came after the PC
}

TEST(Cp437Test, Utf8Conversions) {
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB A\x01"), "\u2554\u2550\u2557 A\u263A");
  EXPECT_EQ(Utf8ToCp437("\u2554\u2550\u2557 caf\u00E9"), "\xC9\xCD\xBB caf\x82");
  // The replacement counts characters, not bytes: the three-byte and the four-byte sequence each
  // leave one question mark.
  EXPECT_EQ(Utf8ToCp437("a\u4E2Db\U0001F600c"), "a?b?c");
  EXPECT_EQ(Utf8ToCp437("x\xC3"), "x?") << "a cut-off character";
  // A9 is a continuation byte with no lead and C3 a lead with no continuation; the bracket after
  // C3 is kept, not swallowed.
  EXPECT_EQ(Utf8ToCp437("\xA9z\xC3(", '_'), "_z_(") << "stray and broken bytes";
  std::string out;
  AppendUtf8(out, U'\U0001F600');
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace morva
