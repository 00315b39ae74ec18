// DOOR32.SYS: the line, the caller and the node, read from the file and from its lines.
// Whatever the bytes, a value comes back only when its line holds it in range; anything
// else is an error naming a line the door needs.

#include <cstdint>
#include <string>

#include "formats/drop_files.h"
#include "fuzz_support.h"

using namespace morva;

namespace {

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
  const std::string path = morva::fuzz::ScratchFile(bytes, "door32.sys");
  const std::vector<std::string> lines = DropFileTextLines(bytes);

  DropFileValues v;
  try {
    v = DecodeDoor32Sys(lines, "DOOR32.SYS");
  } catch (const DropFileError& e) {
    FUZZ_CHECK(e.line() >= 1 && e.line() <= kDoor32SysLines);
    if (e.kind() == DropFileError::Kind::kShort) {
      FUZZ_CHECK(lines.size() < static_cast<size_t>(kDoor32SysLines));
    } else {
      FUZZ_CHECK(e.kind() == DropFileError::Kind::kMalformed);
    }
    try {
      ReadDropFileValues(path);
      FUZZ_CHECK(false);
    } catch (const DropFileError& same) {
      FUZZ_CHECK(same.kind() == e.kind() && same.line() == e.line());
    }
    return 0;
  }
  FUZZ_CHECK(lines.size() >= static_cast<size_t>(kDoor32SysLines));
  FUZZ_CHECK(v.Kind == DropFileKind::kDoor32Sys);
  FUZZ_CHECK(v.Comm && static_cast<int64_t>(*v.Comm) == NumberOf(lines[0]));
  FUZZ_CHECK(v.CommHandle && *v.CommHandle == NumberOf(lines[1]) && *v.CommHandle >= 0);
  // A local session has rate 0, a line a rate above 0.
  if (*v.Comm == CommType::kLocal) {
    FUZZ_CHECK(v.ConnectBaud == 0);
  } else {
    FUZZ_CHECK(v.ConnectBaud == NumberOf(lines[2]) && v.ConnectBaud > 0);
  }
  FUZZ_CHECK(PlainText(v.DorinfoBbsName) && PlainText(v.CallerName));
  FUZZ_CHECK(v.SecurityLevel == NumberOf(lines[7]) && v.SecurityLevel >= 0 &&
             v.SecurityLevel <= INT16_MAX);
  FUZZ_CHECK(v.TimeAllowed == NumberOf(lines[8]));
  FUZZ_CHECK(v.GraphicsMode == (NumberOf(lines[9]) == 0 ? "0" : "1"));
  FUZZ_CHECK(v.NodeNumber && *v.NodeNumber == NumberOf(lines[10]) && *v.NodeNumber >= 1 &&
             *v.NodeNumber <= 255);
  FUZZ_CHECK(!v.UserTodayK && !v.UserDownloadLimit && !v.UserUploads);

  const DropFileValues read = ReadDropFileValues(path);
  FUZZ_CHECK(read.CallerName == v.CallerName && read.NodeNumber == v.NodeNumber &&
             read.CommHandle == v.CommHandle && read.ConnectBaud == v.ConnectBaud);
  return 0;
}
