#include "converters/converter_programs.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "converters/quickbbs_areas.h"
#include "converters/remote_access_areas.h"
#include "formats/area_table.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"

namespace morva {
namespace {

// The converters spell the table's name in lower case; an existing table in another
// letter case is the same file and is the one replaced.
constexpr std::string_view kOutputName = "flsearch.mv";

bool IsMissing(const DosError& e) {
  return e.number() == kFileNotFound || e.number() == kPathNotFound;
}

// Writes the new table. An area file that gave no area at all (empty, or nothing usable in
// it) would only replace the sysop's table with an empty one: the table is left alone then.
bool WriteTable(ConverterConsole& console, const std::vector<AreaEntry>& areas,
                std::string_view sourceName) {
  if (areas.empty()) {
    console.out << "No file areas found in " << sourceName << ", " << kOutputName
                << " was not changed.\n";
    return false;
  }
  try {
    WriteAreaTable(areas, kOutputName);
    return true;
  } catch (const DosError& e) {
    console.out << "Cannot write " << kOutputName << " (error " << e.number() << "): " << e.what()
                << "\n";
    return false;
  }
}

void ReportReadError(ConverterConsole& console, std::string_view name, const DosError& e) {
  console.out << "Cannot read " << name << " (error " << e.number() << "): " << e.what() << "\n";
}

// The upload path for every area, from the typed line; nothing when the input ended
// without an answer (a script that had nothing to type): then nothing is converted.
std::optional<std::string> AskUploadPath(ConverterConsole& console) {
  std::optional<std::string> typed = ReadTypedLine(console);
  if (!typed) {
    console.out << "No upload path was typed (end of input), " << kOutputName
                << " was not changed.\n";
    return std::nullopt;
  }
  TextRepairs repairs;
  MakeStorableText(*typed, repairs);
  if (repairs.Any()) console.out << "The upload path: " << repairs.Describe() << ".\n";
  return UploadPathFromTyped(*typed);
}

// A BBS file may hold in a name or a path what a text item of the table cannot: such
// texts are repaired, and every area changed so is reported.
void RepairAreaTexts(ConverterConsole& console, std::vector<AreaEntry>& areas) {
  for (size_t i = 0; i < areas.size(); ++i) {
    const TextRepairs repairs = MakeStorableArea(areas[i]);
    if (!repairs.Any()) continue;
    console.out << "Area " << i + 1 << " (" << areas[i].AreaName << "): " << repairs.Describe()
                << ".\n";
  }
}

}  // namespace

int RunQb2Morva(ConverterConsole& console) {
  ClearConverterScreen(console);
  console.out << "Quickbbs Flsearch.ctl to Morva 1.90 Flsearch.mv Converter\n\n";
  console.out << "Enter your Default Upload Path >";
  const std::optional<std::string> uploadPath = AskUploadPath(console);
  if (!uploadPath) return 1;

  std::vector<std::string> lines;
  try {
    DosFile ctl = DosFile::Open(kFlsearchCtlName, OpenMode::kInput, ShareMode::kShared);
    std::string line;
    while (ctl.ReadLine(line)) lines.push_back(line);
    ctl.Close();
  } catch (const DosError& e) {
    if (IsMissing(e)) {
      console.out << "Flsearch.ctl Not found...\n";
    } else {
      ReportReadError(console, kFlsearchCtlName, e);
    }
    return 1;
  }

  QuickBbsConversion conversion = ConvertFlsearchCtl(lines, *uploadPath);
  for (const SkippedCtlLine& skipped : conversion.skipped) {
    console.out << "Line " << skipped.lineNumber << " skipped: " << skipped.reason << "\n";
  }
  RepairAreaTexts(console, conversion.areas);
  if (!WriteTable(console, conversion.areas, kFlsearchCtlName)) return 1;
  console.out << "Finished!, Now edit file areas with Mvconfig!\n";
  return 0;
}

int RunRa2Morva(ConverterConsole& console) {
  ClearConverterScreen(console);
  console.out << "FILES.RA to Morva 1.83 FLSEARCH.MV converter\n\n";
  console.out << "Enter your Default Upload Area >";
  const std::optional<std::string> uploadPath = AskUploadPath(console);
  if (!uploadPath) return 1;

  // files.ra is only ever opened for reading, so a missing one is never created.
  std::string bytes;
  try {
    DosFile ra = DosFile::Open(kFilesRaName, OpenMode::kInput, ShareMode::kShared);
    bytes = ra.ReadAll();
    ra.Close();
  } catch (const DosError& e) {
    if (IsMissing(e)) {
      console.out << "FILES.RA Not found... " << kOutputName << " was not changed.\n";
    } else {
      ReportReadError(console, kFilesRaName, e);
    }
    return 1;
  }

  RemoteAccessConversion conversion = ConvertFilesRa(bytes, *uploadPath);
  if (conversion.partialRecordBytes != 0) {
    console.out << "The last " << conversion.partialRecordBytes << " bytes of " << kFilesRaName
                << " are not a whole record and were not converted.\n";
  }
  RepairAreaTexts(console, conversion.areas);
  if (!WriteTable(console, conversion.areas, kFilesRaName)) return 1;
  console.out << "\nFinished!, Run Mvconfig.exe to edit Flsearch.mv\n";
  return 0;
}

}  // namespace morva
