/*
 * Turns a text file whose values are known only by their line number into typed settings, and lets
 * an editor load and rewrite the same file. The door's path is strict: ReadDoorConfig collects up
 * to 32 lines and ParseDoorConfig refuses fewer. The editor's path is lenient: it lays the lines
 * it can read over the defaults, so it has 34 values whatever the file holds. Both count lines by
 * ConfigLine, so the enum, the defaults and the file must keep the same order.
 */
#include "formats/config_file.h"

#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

const ConfigLines& DefaultConfigLines() {
  // Position is the only key: the 22nd entry, "QuickBBS", is kBbsType. An entry left out would
  // still compile, but would shift every later value up a line and leave the last one empty.
  static const ConfigLines kDefaults = {
      "C:\\QuickPth",
      "Your BBS",
      "D",
      "C:\\QuickPth\\System.log",
      "Zipster",
      "D2",
      "10",
      "3",
      "D:\\Quick\\Menus\\Morva.mnu",
      "E",
      "ZIP",
      "E",
      "1",
      "2400",
      "00:01",
      "23:59",
      "E",
      "EZTAPE Restore /w 0 /m 0 /k 0 /t D:\\TEMP\\ /s \\BACKUP\\F$",
      "D",
      "D:\\TEMP\\",
      "3",
      "QuickBBS",
      "E",
      "1",
      "D:\\DL\\PRIVATE\\",
      "ZZAP F$ /V",
      "SCAN.EXE F$ /NOMEM",
      "E",
      "100",
      "E",
      "K",
      "D:\\UPLOADS",
      "E",
      "5",
  };
  return kDefaults;
}

const char* BbsTypeName(BbsType type) {
  return type == BbsType::kQuickBbs ? "QuickBBS" : "Remote Access";
}

BbsType BbsTypeFromText(std::string_view text) {
  // "Remote Access" holds no Q, so both texts of BbsTypeName come back as the type they were made
  // from.
  return UpperAscii(text).find('Q') != std::string::npos ? BbsType::kQuickBbs
                                                         : BbsType::kRemoteAccess;
}

DoorSettings ParseDoorConfig(const std::vector<std::string>& lines) {
  if (lines.size() < static_cast<size_t>(kDoorConfigLines)) {
    throw ConfigFileError(ConfigFileError::Kind::kShort,
                          "configuration has " + std::to_string(lines.size()) + " lines");
  }
  // ConfigLine counts from 1 and the vector from 0, so kBbsType (22) reads lines[21]. The size
  // check above covers indexes up to kUploadDir only; kSwapMode and kDescLines lie past the 32
  // lines ReadDoorConfig hands over.
  auto text = [&](ConfigLine line) { return Trim(lines[line - 1]); };
  auto number = [&](ConfigLine line) { return BasicVal(text(line)); };
  auto path = [&](ConfigLine line) { return CanonicalDosPath(text(line)); };
  auto directory = [&](ConfigLine line) { return WithTrailingBackslash(path(line)); };

  DoorSettings s;
  s.BbsPath = directory(kBbsPath);
  s.BbsName = text(kBbsName);
  s.DupeCheckType = text(kDupeCheckType);
  s.BbsLogPath = path(kBbsLogPath);
  s.ZipViewer = text(kZipViewer);
  s.RatioExemptFlag = text(kRatioExemptFlag);
  s.FileRatio = number(kFileRatio);
  s.RatioGrace = number(kRatioGrace);
  s.MenuPath = path(kMenuPath);
  s.VirusScan = text(kVirusScan);
  s.ArchiveExt = text(kArchiveExt);
  s.HotKeys = text(kHotKeys);
  s.UploadCredit = number(kUploadCredit);
  s.MinBaud = number(kMinBaud);
  s.DlHoursStart = text(kDlHoursStart);
  s.DlHoursEnd = text(kDlHoursEnd);
  s.LogoffAllowed = text(kLogoffAllowed);
  s.TapeCommand = text(kTapeCommand);
  s.TapeSupport = text(kTapeSupport);
  s.TapeDir = directory(kTapeDir);
  s.AreasPerLine = number(kAreasPerLine);
  s.Type = BbsTypeFromText(text(kBbsType));
  s.PrivateUploads = text(kPrivateUploads);
  s.NodeNumber = number(kNodeNumber);
  s.PrivateDir = directory(kPrivateDir);
  // As typed: a Linux command is found by its exact name (CLAMSCAN is not clamscan).
  s.ConvertCommand = text(kConvertCommand);
  s.ScanCommand = text(kScanCommand);
  s.FilesCounter = text(kFilesCounter);
  s.MaintSecurity = number(kMaintSecurity);
  // The text is already trimmed, so " E " switches sorting on, while "e" does not.
  s.SortFilesBbs = text(kSortFilesBbs) == "E";
  s.RatioMode = text(kRatioMode);
  s.UploadDir = WithTrailingBackslash(UpperAscii(path(kUploadDir)));
  return s;
}

DoorSettings ReadDoorConfig(std::string_view dosPath) {
  std::vector<std::string> lines;
  {
    // The lambda lets the file be opened inside a try and still be initialised in one go. Only the
    // opening is covered: an error from ReadLine below leaves as the DosError it is.
    DosFile file = [&] {
      try {
        return DosFile::Open(dosPath, OpenMode::kInput, ShareMode::kShared);
      } catch (const DosError& e) {
        if (e.number() == kFileNotFound || e.number() == kPathNotFound) {
          throw ConfigFileError(ConfigFileError::Kind::kMissing, e.what());
        }
        throw;
      }
    }();
    std::string line;
    while (lines.size() < static_cast<size_t>(kDoorConfigLines) && file.ReadLine(line)) {
      lines.push_back(line);
    }
  }
  return ParseDoorConfig(lines);
}

std::string DropFilePath(const DoorSettings& settings) {
  return settings.BbsPath + "dorinfo" + NumberText(settings.NodeNumber) + ".def";
}

int LoadEditorConfig(std::string_view dosPath, ConfigLines& values) {
  // Declared outside the try, so the count survives a read that fails halfway.
  int taken = 0;
  try {
    if (!FileExists(dosPath)) {
      // The existence test creates a missing file (opened for appending), as the editor
      // always has. A file that is there is only read: one the editor may not write is
      // still shown as it is.
      DosFile::Open(dosPath, OpenMode::kAppend);
      return 0;
    }
    DosFile file = DosFile::Open(dosPath, OpenMode::kInput, ShareMode::kShared);
    std::string line;
    // `taken` is both the count and the next index; testing it first keeps the write inside the
    // array. An empty line in the file counts too and replaces the default with an empty value.
    while (taken < kConfigLineCount && file.ReadLine(line)) {
      values[taken] = RightTrim(line);
      ++taken;
    }
  } catch (const DosError&) {
    // Reading stops here; the lines read so far stand.
  }
  return taken;
}

ConfigLines ReadEditorConfig(std::string_view dosPath) {
  ConfigLines values = DefaultConfigLines();
  LoadEditorConfig(dosPath, values);
  return values;
}

std::string FormatEditorConfig(ConfigLines& values) {
  std::string out;
  for (std::string& value : values) {
    value = Trim(value);
    // An empty value still gets its line end, or the values after it would move to other line
    // numbers.
    out += value;
    out += "\r\n";
  }
  return out;
}

void WriteEditorConfig(std::string_view dosPath, ConfigLines& values) {
  ReplaceFileContents(dosPath, FormatEditorConfig(values));
}

}  // namespace morva
