#include "converters/converter_programs.h"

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

}  // namespace

int RunQb2Morva(ConverterConsole& console) {
  ClearConverterScreen(console);
  console.out << "Quickbbs Flsearch.ctl to Morva 1.90 Flsearch.mv Converter\n\n";
  console.out << "Enter your Default Upload Path >";
  const std::string uploadPath = UploadPathFromTyped(ReadTypedLine(console));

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

  const QuickBbsConversion conversion = ConvertFlsearchCtl(lines, uploadPath);
  for (const SkippedCtlLine& skipped : conversion.skipped) {
    console.out << "Line " << skipped.lineNumber << " skipped: " << skipped.reason << "\n";
  }
  if (!WriteTable(console, conversion.areas, kFlsearchCtlName)) return 1;
  console.out << "Finished!, Now edit file areas with Mvconfig!\n";
  return 0;
}

int RunRa2Morva(ConverterConsole& console) {
  ClearConverterScreen(console);
  console.out << "FILES.RA to Morva 1.83 FLSEARCH.MV converter\n\n";
  console.out << "Enter your Default Upload Area >";
  const std::string uploadPath = UploadPathFromTyped(ReadTypedLine(console));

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

  const RemoteAccessConversion conversion = ConvertFilesRa(bytes, uploadPath);
  if (conversion.partialRecordBytes != 0) {
    console.out << "The last " << conversion.partialRecordBytes << " bytes of " << kFilesRaName
                << " are not a whole record and were not converted.\n";
  }
  if (!WriteTable(console, conversion.areas, kFilesRaName)) return 1;
  console.out << "\nFinished!, Run Mvconfig.exe to edit Flsearch.mv\n";
  return 0;
}

}  // namespace morva
