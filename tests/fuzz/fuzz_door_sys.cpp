// DOOR.SYS: the values the door takes, read from the file and from its lines. Whatever the
// bytes, a value comes back only when its line holds it in range; anything else is an
// error naming a line the door needs.

#include <cstdint>
#include <string>

#include "formats/drop_files.h"
#include "fuzz_support.h"

using namespace morva;

namespace {

// The value of a line that the reader accepted as a number: blanks around it, an optional
// sign, digits.
int64_t NumberOf(const std::string& line) {
  return std::stoll(line);
}

bool PlainText(const std::string& text) {
  if (text.empty() || text.size() > kDropFileMaxText) return false;
  if (text.front() == ' ' || text.back() == ' ') return false;
  for (char ch : text) {
    const auto code = static_cast<unsigned char>(ch);
    if (code < 32 || code == 127) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = morva::fuzz::ScratchFile(bytes, "DOOR.SYS");
  const std::vector<std::string> lines = DropFileTextLines(bytes);
  FUZZ_CHECK(lines == morva::fuzz::SplitLines(bytes.substr(0, bytes.find('\x1a'))));

  DropFileValues v;
  try {
    v = DecodeDoorSys(lines, "DOOR.SYS");
  } catch (const DropFileError& e) {
    FUZZ_CHECK(e.line() >= 1 && e.line() <= kDoorSysLines);
    if (e.kind() == DropFileError::Kind::kShort) {
      FUZZ_CHECK(lines.size() < static_cast<size_t>(e.line()));
    } else {
      FUZZ_CHECK(e.kind() == DropFileError::Kind::kMalformed);
    }
    // The file gives the same answer as its lines.
    try {
      ReadDropFileValues(path);
      FUZZ_CHECK(false);
    } catch (const DropFileError& same) {
      FUZZ_CHECK(same.kind() == e.kind() && same.line() == e.line());
    }
    return 0;
  }
  FUZZ_CHECK(lines.size() >= static_cast<size_t>(kDoorSysShortLines));
  FUZZ_CHECK(v.Kind == DropFileKind::kDoorSys);
  FUZZ_CHECK(v.NodeNumber && *v.NodeNumber == NumberOf(lines[3]) && *v.NodeNumber >= 1 &&
             *v.NodeNumber <= 255);
  FUZZ_CHECK(PlainText(v.CallerName));
  FUZZ_CHECK(v.SecurityLevel == NumberOf(lines[14]) && v.SecurityLevel >= 0 &&
             v.SecurityLevel <= INT16_MAX);
  FUZZ_CHECK(v.TimeAllowed == NumberOf(lines[18]));
  FUZZ_CHECK(v.GraphicsMode == "0" || v.GraphicsMode == "1");
  FUZZ_CHECK(v.ComPort >= 0 && v.ComPort <= 254);
  FUZZ_CHECK(v.ConnectBaud == 0 || v.ConnectBaud == NumberOf(lines[1]));
  FUZZ_CHECK(v.UserUploads == NumberOf(lines[27]) && v.UserDownloads == NumberOf(lines[28]));
  FUZZ_CHECK(v.UserTodayK == NumberOf(lines[29]) && v.UserDownloadLimit == NumberOf(lines[30]));
  for (const auto* counter : {&v.UserUploads, &v.UserDownloads, &v.UserTodayK, &v.UserDownloadLimit,
                              &v.UserUpK, &v.UserDownK}) {
    if (counter->has_value()) FUZZ_CHECK(**counter >= 0 && **counter <= INT32_MAX);
  }
  FUZZ_CHECK(v.UserUpK.has_value() == (lines.size() >= 48));
  FUZZ_CHECK(v.UserDownK.has_value() == (lines.size() >= 49));
  FUZZ_CHECK(!v.Comm && !v.CommHandle);

  const DropFileValues read = ReadDropFileValues(path);
  FUZZ_CHECK(read.CallerName == v.CallerName && read.NodeNumber == v.NodeNumber &&
             read.ConnectBaud == v.ConnectBaud && read.UserDownK == v.UserDownK);
  return 0;
}
