// The terminal key decoder: any bytes give keys of one character or NUL + scan code, the
// same keys whether they come at once or in pieces, and nothing stays pending after Flush.
//
// Input: one byte choosing the piece length (and UTF-8 off when its top bit is set), then
// the bytes typed.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/screen/key_decoder.h"

using namespace morva;

namespace {

std::vector<std::string> Drain(KeyDecoder& decoder) {
  std::vector<std::string> keys;
  while (decoder.HasKeys()) {
    std::string key = decoder.Next();
    FUZZ_CHECK(key.size() == 1 || (key.size() == 2 && key[0] == '\0'));
    keys.push_back(std::move(key));
  }
  FUZZ_CHECK(decoder.Next().empty());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::fuzz::Input input(data, size);
  const uint8_t choice = input.Byte();
  const size_t piece = (choice & 0x3F) + 1;
  const bool utf8 = (choice & 0x80) == 0;
  const std::string_view bytes = input.Rest();

  KeyDecoder whole(utf8);
  whole.Feed(bytes);
  std::vector<std::string> wholeKeys = Drain(whole);
  whole.Flush();
  FUZZ_CHECK(!whole.Pending());
  for (std::string& key : Drain(whole)) wholeKeys.push_back(std::move(key));

  KeyDecoder pieces(utf8);
  std::vector<std::string> pieceKeys;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    pieces.Feed(bytes.substr(at, piece));
    for (std::string& key : Drain(pieces)) pieceKeys.push_back(std::move(key));
  }
  pieces.Flush();
  FUZZ_CHECK(!pieces.Pending());
  for (std::string& key : Drain(pieces)) pieceKeys.push_back(std::move(key));
  FUZZ_CHECK(pieceKeys == wholeKeys);
  // No key comes from nothing: a key takes at least one byte.
  FUZZ_CHECK(wholeKeys.size() <= bytes.size());
  return 0;
}
