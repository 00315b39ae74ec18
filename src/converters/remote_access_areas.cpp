/*
 * Cuts a byte buffer into fixed-length records and makes an area from each one whose directory
 * field is not empty. The fields are views into the caller's buffer until ConvertedArea builds the
 * entry.
 */
#include "converters/remote_access_areas.h"

#include "converters/converter_console.h"

namespace morva {
namespace {

constexpr size_t kNameOffset = 1;
constexpr size_t kNameWidth = 30;
constexpr size_t kDirOffset = 33;
constexpr size_t kDirWidth = 40;

std::string_view FieldText(std::string_view record, size_t offset, size_t width) {
  const std::string_view field = record.substr(offset, width);
  // When no NUL is found, find gives npos and substr keeps the full field.
  return field.substr(0, field.find('\0'));
}

}  // namespace

bool AreaFromFilesRaRecord(std::string_view record, std::string_view uploadPath, AreaEntry& area) {
  // The length test must come first: it keeps the index and both field reads inside the record.
  if (record.size() < kFilesRaRecordLength || record[kDirOffset] == '\0') return false;
  area = ConvertedArea(FieldText(record, kDirOffset, kDirWidth),
                       std::string(FieldText(record, kNameOffset, kNameWidth)), 0, uploadPath,
                       "files.bbs");
  return true;
}

RemoteAccessConversion ConvertFilesRa(std::string_view bytes, std::string_view uploadPath) {
  RemoteAccessConversion result;
  // 300 bytes give 2 whole records and 48 left over.
  const size_t whole = bytes.size() / kFilesRaRecordLength;
  for (size_t i = 0; i < whole; ++i) {
    AreaEntry area;
    if (AreaFromFilesRaRecord(bytes.substr(i * kFilesRaRecordLength, kFilesRaRecordLength),
                              uploadPath, area)) {
      result.areas.push_back(std::move(area));
    }
  }
  result.partialRecordBytes = bytes.size() % kFilesRaRecordLength;
  return result;
}

}  // namespace morva
