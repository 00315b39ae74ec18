// DORINFOn.DEF, the drop file: the first 12 lines as read, then the values the door takes,
// by the DORINFO reader and by the reader of every kind.

#include <cstdint>
#include <string>

#include "formats/bbs_files.h"
#include "formats/drop_files.h"
#include "formats/text.h"
#include "fuzz_support.h"

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = morva::fuzz::ScratchFile(bytes, "DORINFO1.DEF");
  const std::vector<std::string> lines =
      morva::fuzz::SplitLines(bytes.substr(0, bytes.find('\x1a')));

  DropFileLines read;
  try {
    read = ReadDropFile(path);
  } catch (const DropFileError& e) {
    FUZZ_CHECK(e.kind() == DropFileError::Kind::kShort);
    FUZZ_CHECK(lines.size() < static_cast<size_t>(kDropFileLines));
    return 0;
  }
  FUZZ_CHECK(lines.size() >= static_cast<size_t>(kDropFileLines));
  // Lines are taken exactly as they stand.
  for (int i = 0; i < kDropFileLines; ++i) FUZZ_CHECK(read[i] == lines[i]);

  // Line 5 is a rate and a blank, or a bare rate of digits only.
  const std::string& rate = read[4];
  const bool bareRate = !rate.empty() && rate.find_first_not_of("0123456789") == std::string::npos;
  const bool rateLine = rate.find(' ') != std::string::npos || bareRate;
  try {
    const DropFileValues v =
        DecodeDropFileLines(DropFileKind::kDorinfo, DropFileTextLines(bytes), "DORINFO1.DEF");
    FUZZ_CHECK(rateLine);
    if (bareRate) FUZZ_CHECK(v.ConnectBaud == ClampToInt32(BasicVal(rate)));
    FUZZ_CHECK(v.DorinfoBbsName == read[0]);
    FUZZ_CHECK(v.ComPort >= 0 && v.ComPort <= 8);
    FUZZ_CHECK(v.ConnectBaud >= INT32_MIN && v.ConnectBaud <= INT32_MAX);
    FUZZ_CHECK(v.SecurityLevel >= INT16_MIN && v.SecurityLevel <= INT16_MAX);
    FUZZ_CHECK(v.TimeAllowed >= INT32_MIN && v.TimeAllowed <= INT32_MAX);
    FUZZ_CHECK(v.CallerName.compare(0, read[6].size() + 1, read[6] + " ") == 0);
    FUZZ_CHECK(v.GraphicsMode == read[9]);
    // A line 5 with its blank: the same values through the DORINFO reader of old.
    if (!bareRate) {
      const DropFileValues same = DecodeDropFile(read);
      FUZZ_CHECK(same.CallerName == v.CallerName && same.ConnectBaud == v.ConnectBaud &&
                 same.TimeAllowed == v.TimeAllowed && same.GraphicsMode == v.GraphicsMode);
    }
  } catch (const DropFileError& e) {
    FUZZ_CHECK(e.kind() == DropFileError::Kind::kMalformed);
    FUZZ_CHECK(e.line() == 5);
    FUZZ_CHECK(!rateLine);
    try {
      DecodeDropFile(read);
      FUZZ_CHECK(false);
    } catch (const DropFileError& old) {
      FUZZ_CHECK(old.kind() == DropFileError::Kind::kMalformed && old.line() == 5);
    }
  }
  return 0;
}
