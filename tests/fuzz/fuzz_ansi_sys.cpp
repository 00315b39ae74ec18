// The local screen's ANSI.SYS interpreter: any bytes, written at once or in pieces, give
// the same screen; the cursor stays in the text window and the status lines below it are
// never touched; the parser hands on only what it promises.
//
// Input: one byte choosing the piece length (and a full-screen window when its top bit is
// set), then the bytes written.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/screen/ansi_sys.h"
#include "platform/screen/text_screen.h"

using namespace morva;

namespace {

class CheckingHandler : public AnsiHandler {
 public:
  void Print(uint8_t) override { ++prints; }
  void Csi(char marker, const std::vector<int>& params, char final_byte) override {
    FUZZ_CHECK(marker == 0 || marker == '=' || marker == '?' || marker == '<' || marker == '>');
    FUZZ_CHECK(params.size() <= 16);
    for (int p : params) FUZZ_CHECK(p >= -1 && p <= 9999);
    FUZZ_CHECK(final_byte >= 0x40 && final_byte <= 0x7E);
  }
  size_t prints = 0;
};

void PrepareStatusLines(TextScreen& screen) {
  screen.PrintAt(24, 1, std::string(kScreenCols, '\xB0'), MakeAttribute(14, 1));
  screen.PrintAt(25, 1, std::string(kScreenCols, '\xB2'), MakeAttribute(15, 4, true));
}

bool SameScreen(const TextScreen& a, const TextScreen& b) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      if (!(a.At(row, col) == b.At(row, col))) return false;
    }
  }
  return a.CursorRow() == b.CursorRow() && a.CursorCol() == b.CursorCol() &&
         a.Attribute() == b.Attribute();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::fuzz::Input input(data, size);
  const uint8_t choice = input.Byte();
  const size_t piece = (choice & 0x3F) + 1;
  const int bottom = (choice & 0x80) ? kScreenRows : kTextWindowBottom;
  const std::string_view bytes = input.Rest();

  TextScreen whole;
  PrepareStatusLines(whole);
  const TextScreen before = whole;
  AnsiSys wholeSys(whole, bottom);
  size_t beeps = 0;
  wholeSys.SetBeep([&beeps] { ++beeps; });
  wholeSys.Write(bytes);

  TextScreen pieces;
  PrepareStatusLines(pieces);
  AnsiSys piecesSys(pieces, bottom);
  for (size_t at = 0; at < bytes.size(); at += piece) piecesSys.Write(bytes.substr(at, piece));

  FUZZ_CHECK(SameScreen(whole, pieces));
  FUZZ_CHECK(whole.CursorRow() >= 1 && whole.CursorRow() <= bottom);
  FUZZ_CHECK(whole.CursorCol() >= 1 && whole.CursorCol() <= kScreenCols);
  for (int row = bottom + 1; row <= kScreenRows; ++row) {
    FUZZ_CHECK(whole.RowText(row) == before.RowText(row));
    for (int col = 1; col <= kScreenCols; ++col) {
      FUZZ_CHECK(whole.At(row, col).attr == before.At(row, col).attr);
    }
  }
  size_t bells = 0;
  for (char c : bytes) bells += c == '\a' ? 1 : 0;
  FUZZ_CHECK(beeps <= bells);

  CheckingHandler handler;
  AnsiParser parser(handler);
  parser.Feed(bytes);
  FUZZ_CHECK(handler.prints <= bytes.size());
  return 0;
}
