// Morva.cnf: the door's reading (lines 1 to 32 converted into settings) and the editor's
// (34 right-trimmed values over the defaults, written back and read again).

#include <cstdint>
#include <string>

#include "formats/config_file.h"
#include "fuzz_support.h"

using namespace morva;
using morva::fuzz::ScratchFile;

namespace {

bool EndsInBackslash(const std::string& text) {
  return !text.empty() && text.back() == '\\';
}

void DoorReading(const std::string& path, size_t lineCount) {
  try {
    const DoorSettings s = ReadDoorConfig(path);
    FUZZ_CHECK(lineCount >= static_cast<size_t>(kDoorConfigLines));
    // Directories end in "\", and the internal form holds no "/".
    for (const std::string* dir : {&s.BbsPath, &s.TapeDir, &s.PrivateDir, &s.UploadDir}) {
      FUZZ_CHECK(EndsInBackslash(*dir));
      FUZZ_CHECK(dir->find('/') == std::string::npos);
    }
    FUZZ_CHECK(s.BbsLogPath.find('/') == std::string::npos);
    const std::string drop = DropFilePath(s);
    FUZZ_CHECK(drop.compare(0, s.BbsPath.size(), s.BbsPath) == 0);
  } catch (const ConfigFileError& e) {
    FUZZ_CHECK(e.kind() == ConfigFileError::Kind::kShort);
    FUZZ_CHECK(lineCount < static_cast<size_t>(kDoorConfigLines));
  }
}

void EditorReading(const std::string& path) {
  ConfigLines values = ReadEditorConfig(path);
  for (const std::string& value : values) {
    FUZZ_CHECK(value.find('\n') == std::string::npos);
    FUZZ_CHECK(value.find('\x1a') == std::string::npos);
  }
  // What the editor writes, it reads back as the same values.
  const std::string written = FormatEditorConfig(values);
  const std::string again = ScratchFile(written, "written.cnf");
  ConfigLines reread = DefaultConfigLines();
  FUZZ_CHECK(LoadEditorConfig(again, reread) == kConfigLineCount);
  FUZZ_CHECK(FormatEditorConfig(reread) == written);
  FUZZ_CHECK(reread == values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = ScratchFile(bytes, "Morva.cnf");
  // The lines a DOS text reader sees: up to a Ctrl-Z.
  const std::vector<std::string> lines =
      morva::fuzz::SplitLines(bytes.substr(0, bytes.find('\x1a')));
  DoorReading(path, lines.size());
  EditorReading(path);
  return 0;
}
