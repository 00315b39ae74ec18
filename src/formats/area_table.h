#pragma once
// Flsearch.mv, the file area table: one area per line, nine comma-separated items, text
// items in double quotes, the security a bare decimal integer, CR LF after each line.
//
//   "C:\FILES\UTIL\","Utilities",10,"XX","N","C:\UPLOADS\","C:\FILES\UTIL\FILES.BBS","Y","Y"
//
// Reading takes the items one after another regardless of line ends: skip leading
// blanks; a quoted item runs to the next double quote, an unquoted one to the next comma
// or line end; then its separator. So a line with fewer than nine items borrows the rest
// from the next line and every later area is misaligned; the format has no way to notice.
// The table is read until the end of the file; a final Ctrl-Z ends the file as well.
//
// A text item cannot hold a double quote, nor a Ctrl-Z (which would end the file there):
// the writer drops both from the texts it writes (the only form the file can carry).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva {

// The table always lives in the current directory under this name (DOS names ignore case,
// so an existing FLSEARCH.MV is the same file).
inline constexpr std::string_view kAreaTableName = "Flsearch.mv";

// The editor holds at most this many areas; a longer table is reported as corrupted.
inline constexpr size_t kEditorMaxAreas = 200;

struct AreaEntry {
  std::string DlPath;        // 1: download directory (trailing "\" optional)
  std::string AreaName;      // 2: name in the area menu
  int32_t AreaSecurity = 0;  // 3: lowest caller security level admitted
  std::string AreaFlag;      // 4: user flag needed ("A1".."D8"), "XX" for none
  std::string FreeArea;      // 5: "Y" = exempt from the ratio check
  std::string UlPath;        // 6: upload directory
  std::string FilesBbsPath;  // 7: path and name of the area's FILES.BBS
  std::string GlobalSearch;  // 8: "Y" = included in searches over all areas
  std::string ShowUploader;  // 9: "Y" = uploader names shown

  bool operator==(const AreaEntry&) const = default;
};

// The one area of the table the editor creates when the table is missing or corrupted.
inline const AreaEntry kNewTableArea{
    "c:\\dl\\util", "Utilities", 10, "XX", "N", "C:\\Uploads", "c:\\dl\\util\\files.bbs", "Y", "Y"};

// The area the editor inserts for "add": text items of one blank, security 5.
inline const AreaEntry kAddedArea{" ", " ", 5, "XX", "N", " ", " ", "Y", "Y"};

// ---- The door's reading ----------------------------------------------------------------
// Never fails on content. The security item takes the value of its leading digits (0 when
// there are none, clamped to 32 bits). An area cut short by the end of the file (fewer
// than nine items, such as the phantom area a blank last line starts) is not an area and
// is left out: half an area would grant security 0 and point at no directory.
std::vector<AreaEntry> ParseAreaTableForDoor(std::string_view bytes);

// Reads the table file for the door, opened shared. A file that cannot be opened or read
// throws DosError (53 when missing), which the door turns into its start-up message.
std::vector<AreaEntry> ReadAreaTableForDoor(std::string_view dosPath = kAreaTableName);

// ---- The editor's reading --------------------------------------------------------------
// Any of these makes the editor offer to create a new table.
enum class AreaTableProblem {
  kNone,
  kMissing,          // the file does not exist
  kUnreadable,       // it exists but cannot be read (permissions, a lock, an I/O error)
  kBadSecurity,      // a security item that is not a whole number (or is empty)
  kEndOfFileInArea,  // the file ends before an area's ninth item
  kTooManyAreas,     // more than kEditorMaxAreas areas
};

struct AreaTableLoad {
  AreaTableProblem problem = AreaTableProblem::kNone;
  size_t areaNumber = 0;  // the area being read when the problem was met (1-based), 0 if none
  std::vector<AreaEntry> areas;  // the areas read; complete only when problem is kNone
};

AreaTableLoad ParseAreaTableForEditor(std::string_view bytes);
AreaTableLoad ReadAreaTableForEditor(std::string_view dosPath = kAreaTableName);

// A short English description of a problem, for logs and tests.
std::string_view AreaTableProblemText(AreaTableProblem problem);

// ---- Writing ---------------------------------------------------------------------------
struct AreaTableWriteOptions {
  // Leave out every area whose DlPath is empty (the editor's save). The test is made on
  // the DlPath as held, before rightTrimTexts: a DlPath of one blank is written (as an
  // empty text) and only a later save drops the area.
  bool skipEmptyDlPath = false;
  // Write DlPath, AreaName, UlPath and FilesBbsPath without trailing blanks.
  bool rightTrimTexts = false;
};

// The bytes of a table: per area the nine items (texts quoted, double quotes and Ctrl-Z
// dropped; the security as decimal digits with "-" when negative), commas between, CR LF
// after.
std::string FormatAreaTable(const std::vector<AreaEntry>& areas,
                            const AreaTableWriteOptions& options = {});

// Replaces the table file as a whole: a crash leaves the old or the new table, never a
// torn one. An existing file of the same name in another letter case is the one replaced.
// Throws DosError.
void WriteAreaTable(const std::vector<AreaEntry>& areas, std::string_view dosPath = kAreaTableName,
                    const AreaTableWriteOptions& options = {});

}  // namespace morva
