// Flsearch.mv: the door's reading (never fails on content) and the editor's (reports the
// first problem), each checked by writing what was read and reading it again.

#include <cstdint>
#include <string>

#include "formats/area_table.h"
#include "fuzz_support.h"

using namespace morva;

namespace {

// What the writer makes of a text: no double quote, no Ctrl-Z.
std::string Writable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '"' && c != '\x1a') out += c;
  }
  return out;
}

AreaEntry AsWritten(const AreaEntry& a) {
  return AreaEntry{Writable(a.DlPath),       Writable(a.AreaName),     a.AreaSecurity,
                   Writable(a.AreaFlag),     Writable(a.FreeArea),     Writable(a.UlPath),
                   Writable(a.FilesBbsPath), Writable(a.GlobalSearch), Writable(a.ShowUploader)};
}

std::vector<AreaEntry> AsWritten(const std::vector<AreaEntry>& areas) {
  std::vector<AreaEntry> out;
  for (const AreaEntry& a : areas) out.push_back(AsWritten(a));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = morva::fuzz::ScratchFile(bytes, "Flsearch.mv");

  // The door's reading: a table written from its areas reads back as those areas.
  const std::vector<AreaEntry> door = ReadAreaTableForDoor(path);
  FUZZ_CHECK(door == ParseAreaTableForDoor(bytes));
  const std::string written = FormatAreaTable(door);
  FUZZ_CHECK(ParseAreaTableForDoor(written) == AsWritten(door));

  // The editor's reading: it never takes more areas than the door, and a table it read
  // without a problem it writes and reads again without one.
  const AreaTableLoad editor = ReadAreaTableForEditor(path);
  FUZZ_CHECK(!AreaTableProblemText(editor.problem).empty());
  FUZZ_CHECK(editor.problem != AreaTableProblem::kMissing &&
             editor.problem != AreaTableProblem::kUnreadable);
  FUZZ_CHECK(editor.areas.size() <= door.size());
  FUZZ_CHECK(editor.areas.size() <= kEditorMaxAreas);
  if (editor.problem == AreaTableProblem::kNone) {
    FUZZ_CHECK(editor.areaNumber == 0);
    FUZZ_CHECK(editor.areas.size() == door.size());
    const AreaTableLoad again = ParseAreaTableForEditor(FormatAreaTable(editor.areas));
    FUZZ_CHECK(again.problem == AreaTableProblem::kNone);
    FUZZ_CHECK(again.areas == AsWritten(editor.areas));
  } else {
    FUZZ_CHECK(editor.areaNumber == editor.areas.size() + 1);
  }
  // The editor's save options keep the shape: one line per area kept.
  const std::string saved =
      FormatAreaTable(door, AreaTableWriteOptions{.skipEmptyDlPath = true, .rightTrimTexts = true});
  size_t kept = 0;
  for (const AreaEntry& a : door) kept += a.DlPath.empty() ? 0 : 1;
  FUZZ_CHECK(ParseAreaTableForDoor(saved).size() == kept);
  return 0;
}
