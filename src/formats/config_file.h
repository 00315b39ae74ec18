#pragma once
// Morva.cnf, the door's configuration file: plain text, one value per line (CR LF), the
// meaning given only by the line number. The editor reads and writes all 34 lines; the
// door reads lines 1 to 32 and converts them into its settings.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morva {

// Line numbers (1-based) of the 34 values.
enum ConfigLine : int {
  kBbsPath = 1,
  kBbsName,
  kDupeCheckType,
  kBbsLogPath,
  kZipViewer,
  kRatioExemptFlag,
  kFileRatio,
  kRatioGrace,
  kMenuPath,
  kVirusScan,
  kArchiveExt,
  kHotKeys,
  kUploadCredit,
  kMinBaud,
  kDlHoursStart,
  kDlHoursEnd,
  kLogoffAllowed,
  kTapeCommand,
  kTapeSupport,
  kTapeDir,
  kAreasPerLine,
  kBbsType,
  kPrivateUploads,
  kNodeNumber,
  kPrivateDir,
  kConvertCommand,
  kScanCommand,
  kFilesCounter,
  kMaintSecurity,
  kSortFilesBbs,
  kRatioMode,
  kUploadDir,
  kSwapMode,
  kDescLines,
};

inline constexpr int kConfigLineCount = 34;  // lines the editor keeps and writes
inline constexpr int kDoorConfigLines = 32;  // lines the door reads

// The 34 values as the editor holds them: index line - 1.
using ConfigLines = std::array<std::string, kConfigLineCount>;

// The values the editor starts from when no file can be read.
const ConfigLines& DefaultConfigLines();

// The value of line `line` (1-based).
inline std::string& ConfigValue(ConfigLines& lines, ConfigLine line) {
  return lines[line - 1];
}
inline const std::string& ConfigValue(const ConfigLines& lines, ConfigLine line) {
  return lines[line - 1];
}

enum class BbsType { kQuickBbs, kRemoteAccess };

// The door's internal texts for the two BBS types: "QuickBBS", "Remote Access".
const char* BbsTypeName(BbsType type);

// A BbsType value: any text containing "Q" in either case is QuickBBS, anything else
// (an empty value too) Remote Access.
BbsType BbsTypeFromText(std::string_view text);

// The door's settings from lines 1 to 32, converted and normalised. Paths (lines 1, 4, 9,
// 20, 25, 32) are in the canonical internal form: "/" taken as "\". Directories (lines 1,
// 20, 25, 32) end in "\". Numbers are the decimal value of the text, 0 for a non-number.
// Switches keep the text read, except SortFilesBbs (on only for exactly "E").
struct DoorSettings {
  std::string BbsPath;        // ends in "\"
  std::string BbsName;        // unused by the door
  std::string DupeCheckType;  // "D" or "F"
  std::string BbsLogPath;
  std::string ZipViewer;        // empty = none
  std::string RatioExemptFlag;  // "D2", "XX" or empty
  int64_t FileRatio = 0;
  int64_t RatioGrace = 0;
  std::string MenuPath;  // unused by the door
  std::string VirusScan;
  std::string ArchiveExt;
  std::string HotKeys;
  int64_t UploadCredit = 0;
  int64_t MinBaud = 0;
  std::string DlHoursStart;  // "hh:mm"
  std::string DlHoursEnd;    // "hh:mm"
  std::string LogoffAllowed;
  std::string TapeCommand;
  std::string TapeSupport;
  std::string TapeDir;  // ends in "\"
  int64_t AreasPerLine = 0;
  BbsType Type = BbsType::kQuickBbs;
  std::string PrivateUploads;
  int64_t NodeNumber = 0;
  std::string PrivateDir;      // ends in "\"
  std::string ConvertCommand;  // as typed (see the virus check for where case matters)
  std::string ScanCommand;     // as typed
  std::string FilesCounter;
  int64_t MaintSecurity = 0;
  bool SortFilesBbs = false;
  std::string RatioMode;  // "K" or "#"
  std::string UploadDir;  // upper-cased, ends in "\"
};

// Thrown by ReadDoorConfig when the file is missing or has fewer than 32 lines. Other
// failures while reading (a file held by another process, an I/O error) are DosError.
class ConfigFileError : public std::runtime_error {
 public:
  enum class Kind { kMissing, kShort };
  ConfigFileError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Converts the first 32 lines as read (each is trimmed of blanks at both ends here).
// Throws ConfigFileError(kShort) when fewer than 32 lines are given.
DoorSettings ParseDoorConfig(const std::vector<std::string>& lines);

// Reads lines 1 to 32 of `dosPath` (opened shared for reading) and converts them.
DoorSettings ReadDoorConfig(std::string_view dosPath);

// The drop file the door looks for: BbsPath + "dorinfo" + NodeNumber + ".def".
std::string DropFilePath(const DoorSettings& settings);

// Editor reading: puts the file's lines (right-trimmed) into `values`, up to 34, keeping
// the value already there for every line the file does not have. Testing the file opens
// it in a mode that creates it, so a missing file exists with length 0 afterwards and
// leaves `values` as they are; a file that is there is only read, so one the editor may
// not write still gives its values. A reading error stops the reading and keeps the lines
// read so far. Never throws DosError. Returns the number of lines taken from the file.
int LoadEditorConfig(std::string_view dosPath, ConfigLines& values);

// Editor reading from scratch: the defaults, then LoadEditorConfig.
ConfigLines ReadEditorConfig(std::string_view dosPath);

// The 34 lines the editor writes: each value is trimmed of blanks at both ends, the
// trimmed value is stored back into `values`, and the lines are joined with CR LF.
std::string FormatEditorConfig(ConfigLines& values);

// Editor writing: FormatEditorConfig, then the whole file is replaced in one step, so a
// failed write leaves the old file as it was. Throws DosError when it cannot be written.
void WriteEditorConfig(std::string_view dosPath, ConfigLines& values);

}  // namespace morva
