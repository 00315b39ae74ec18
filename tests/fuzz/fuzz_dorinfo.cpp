// DORINFOn.DEF, the drop file: the first 12 lines as read, then the values the door takes.

#include <cstdint>
#include <string>

#include "formats/bbs_files.h"
#include "fuzz_support.h"

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = morva::fuzz::ScratchFile(bytes, "DORINFO1.DEF");
  // Without a Ctrl-Z, find gives npos and substr keeps the whole input.
  const std::vector<std::string> lines =
      morva::fuzz::SplitLines(bytes.substr(0, bytes.find('\x1a')));

  DropFileLines read;
  try {
    read = ReadDropFile(path);
  } catch (const DropFileError& e) {
    // Too few lines is the sole accepted reason for a refusal here; a long enough file that is
    // refused fails the check.
    FUZZ_CHECK(e.kind() == DropFileError::Kind::kShort);
    FUZZ_CHECK(lines.size() < static_cast<size_t>(kDropFileLines));
    return 0;
  }
  FUZZ_CHECK(lines.size() >= static_cast<size_t>(kDropFileLines));
  // Lines are taken exactly as they stand.
  for (int i = 0; i < kDropFileLines; ++i) FUZZ_CHECK(read[i] == lines[i]);

  // Decoding may refuse just one thing, a fifth line without a blank. Both branches test this, so
  // odd numbers in the other lines must still give values within the ranges below.
  try {
    const DropFileValues v = DecodeDropFile(read);
    FUZZ_CHECK(read[4].find(' ') != std::string::npos);
    FUZZ_CHECK(v.DorinfoBbsName == read[0]);
    FUZZ_CHECK(v.ComPort >= 0 && v.ComPort <= 8);
    FUZZ_CHECK(v.ConnectBaud >= INT32_MIN && v.ConnectBaud <= INT32_MAX);
    FUZZ_CHECK(v.SecurityLevel >= INT16_MIN && v.SecurityLevel <= INT16_MAX);
    FUZZ_CHECK(v.TimeAllowed >= INT32_MIN && v.TimeAllowed <= INT32_MAX);
    // The blank belongs to the comparison: "ANN" in read[6] needs a CallerName starting "ANN ",
    // and an empty read[6] needs one starting with a blank.
    FUZZ_CHECK(v.CallerName.compare(0, read[6].size() + 1, read[6] + " ") == 0);
    FUZZ_CHECK(v.GraphicsMode == read[9]);
  } catch (const DropFileError& e) {
    FUZZ_CHECK(e.kind() == DropFileError::Kind::kMalformed);
    FUZZ_CHECK(read[4].find(' ') == std::string::npos);
  }
  return 0;
}
