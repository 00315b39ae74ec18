#pragma once
// The 8x8 glyphs the banner text is drawn from. Each glyph is eight rows, top first; in a
// row the most significant bit is the leftmost pixel. The set covers A-Z (lower-case
// letters are drawn as capitals), 0-9, blank, "." and "-"; any other character is blank.

#include <array>
#include <cstdint>

namespace morva {

using BannerGlyph = std::array<uint8_t, 8>;

const BannerGlyph& BannerGlyphFor(char c);

}  // namespace morva
