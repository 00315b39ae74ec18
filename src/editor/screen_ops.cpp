/*
 * Text, frames and block letters all end as cells of the text screen belonging to the console
 * passed in, with rows and columns counted from 1. Drawing keeps no copy of what it covers, so a
 * caller that wants it back must save the rectangle first, shadow included. SaveRectangle and
 * RestoreRectangle share the one save area held in the console.
 */
#include "editor/screen_ops.h"

#include <string>

#include "editor/banner_font.h"

namespace morva {
namespace {

// Frame characters in the order top-left, top, top-right, right side, bottom-right,
// bottom, bottom-left, left side.
constexpr uint8_t kDoubleFrameChars[8] = {201, 205, 187, 186, 188, 205, 200, 186};
constexpr uint8_t kSingleFrameChars[8] = {218, 196, 191, 179, 217, 196, 192, 179};

constexpr uint8_t kBackgroundAttribute = 113;

}  // namespace

void PrintAt(EditorConsole& io, std::string_view text, int row, int col, uint8_t attr) {
  io.screen().PrintAt(row, col, text, attr);
}

void FramedWindow(EditorConsole& io, std::string_view title, int titlePosition, int top, int left,
                  int bottom, int right, uint8_t attr, int frameStyle, int shadowCode,
                  int soundCode) {
  TextScreen& screen = io.screen();
  const uint8_t* frame = frameStyle == kDoubleFrame ? kDoubleFrameChars : kSingleFrameChars;
  // The fill comes first because it blanks the whole rectangle; the frame and then the title are
  // drawn over it.
  screen.Fill(CellRect{top, left, bottom, right}, ' ', attr);
  for (int col = left + 1; col < right; ++col) {
    screen.Put(top, col, frame[1], attr);
    screen.Put(bottom, col, frame[5], attr);
  }
  for (int row = top + 1; row < bottom; ++row) {
    screen.Put(row, right, frame[3], attr);
    screen.Put(row, left, frame[7], attr);
  }
  screen.Put(top, left, frame[0], attr);
  screen.Put(top, right, frame[2], attr);
  screen.Put(bottom, right, frame[4], attr);
  screen.Put(bottom, left, frame[6], attr);
  if (!title.empty()) screen.PrintAt(top, left + titlePosition, title, attr);
  if (shadowCode == kShadow) {
    // The shadow is shifted two columns right and one row down: for rows 14 to 21 and columns 15
    // to 64 it covers row 22 from column 17 to 66, and columns 65 and 66 on rows 15 to 21.
    for (int col = left + 2; col <= right + 2; ++col) {
      screen.SetAttr(bottom + 1, col, kShadowAttribute);
    }
    for (int row = top + 1; row <= bottom; ++row) {
      screen.SetAttr(row, right + 1, kShadowAttribute);
      screen.SetAttr(row, right + 2, kShadowAttribute);
    }
  }
  if (soundCode == kTone) OpeningTone(io);
}

void SaveRectangle(EditorConsole& io, int top, int left, int bottom, int right) {
  io.saveArea = io.screen().Save(CellRect{top, left, bottom, right});
}

void RestoreRectangle(EditorConsole& io) {
  io.screen().Restore(io.saveArea);
}

void BannerText(EditorConsole& io, std::string_view text, int row, int col, uint8_t attr) {
  TextScreen& screen = io.screen();
  for (size_t i = 0; i < text.size(); ++i) {
    const BannerGlyph& glyph = BannerGlyphFor(text[i]);
    int left = col + static_cast<int>(i) * 8;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Bit 7 of a glyph row is its leftmost pixel, so 0x81 fills the first and the eighth
        // column.
        if (glyph[y] & (0x80 >> x)) screen.Put(row + y, left + x, kFullBlock, attr);
      }
    }
  }
}

void FillBackground(EditorConsole& io) {
  // One string covers the screen because printing runs on from column 80 to the next row.
  PrintAt(io, std::string(kScreenRows * kScreenCols, static_cast<char>(kLightShade)), 1, 1,
          kBackgroundAttribute);
}

std::string PadRight(std::string_view text, size_t width) {
  std::string padded(text);
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

}  // namespace morva
