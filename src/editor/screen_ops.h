#pragma once
// The text-screen operations every editor screen is drawn with: print at a position with
// an attribute, framed windows with their shadow and opening tone, saving and restoring a
// rectangle, and banner text in 8x8 block letters.

#include <cstdint>
#include <string_view>

#include "editor/editor_console.h"

namespace morva {

inline constexpr uint8_t kLightShade = 176;
inline constexpr uint8_t kFullBlock = 219;
inline constexpr uint8_t kShadowAttribute = 8;

enum FrameStyle : int { kDoubleFrame = 1, kSingleFrame = 2 };
enum ShadowCode : int { kNoShadow = 1, kShadow = 4 };
enum SoundCode : int { kSilent = 1, kTone = 2 };

// Writes `text` with `attr` from (row, col) without moving the cursor; text past column 80
// continues at column 1 of the next row.
void PrintAt(EditorConsole& io, std::string_view text, int row, int col, uint8_t attr);

// Fills the rectangle with blanks in `attr` and draws its frame (style 1 double line,
// 2 single line). A non-empty title is printed on the top line, `titlePosition` columns
// right of the top-left corner, in `attr`. Shadow code 4 sets the attribute of the cells
// one row below and two columns right of the window to 8 (their characters stay); sound
// code 2 sounds the opening tone.
void FramedWindow(EditorConsole& io, std::string_view title, int titlePosition, int top, int left,
                  int bottom, int right, uint8_t attr, int frameStyle, int shadowCode,
                  int soundCode);

// Copies the rectangle into the save area, replacing what was saved before.
void SaveRectangle(EditorConsole& io, int top, int left, int bottom, int right);
// Puts the most recently saved rectangle back.
void RestoreRectangle(EditorConsole& io);

// Draws each character of `text` 8 columns wide and 8 rows high from (row, col): the set
// pixels of its glyph (banner_font.h) become character 219 in `attr`, the others are left
// as they were.
void BannerText(EditorConsole& io, std::string_view text, int row, int col, uint8_t attr);

// The whole screen filled with the light shade (176) in attribute 113: the editor's
// background.
void FillBackground(EditorConsole& io);

// Text padded on the right with blanks to `width` (longer text is kept whole).
std::string PadRight(std::string_view text, size_t width);

}  // namespace morva
