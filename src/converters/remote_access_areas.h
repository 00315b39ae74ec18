#pragma once
// Remote Access's files.ra to the door's area table. files.ra holds fixed records of 126
// bytes; the converter reads two fields of each, texts that end at their first NUL byte
// or fill the field:
//
//   offset  1, 30 bytes: the area's name
//   offset 33, 40 bytes: the area's download directory (a NUL at offset 33: empty slot)
//
// No other byte is read, so every area gets security 0 (admitting every caller) and the
// sysop sets the levels in the editor.

#include <cstddef>
#include <string_view>
#include <vector>

#include "formats/area_table.h"

namespace morva {

inline constexpr std::string_view kFilesRaName = "files.ra";
inline constexpr size_t kFilesRaRecordLength = 126;

// One whole record to one area; false for an empty slot. `uploadPath` is used as given.
bool AreaFromFilesRaRecord(std::string_view record, std::string_view uploadPath, AreaEntry& area);

struct RemoteAccessConversion {
  std::vector<AreaEntry> areas;
  // Bytes after the last whole record: a file cut short; they are not a record and are
  // not converted.
  size_t partialRecordBytes = 0;
};

RemoteAccessConversion ConvertFilesRa(std::string_view bytes, std::string_view uploadPath);

}  // namespace morva
