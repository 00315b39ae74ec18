/*
 * Checks the conversion of fixed-length binary records into areas. Record builds the input with
 * junk around the two text fields, so a read outside a field shows up in the compared text. The
 * tests cover full and empty fields, bytes behind a NUL, and input that ends inside a record.
 */
#include "converters/remote_access_areas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva {
namespace {

constexpr std::string_view kUpload = "D:\\UP\\";

// A record with the name at offset 1 and the directory at offset 33; every other byte is
// filled with junk the converter must not read.
std::string Record(std::string_view name, std::string_view dir) {
  std::string record(kFilesRaRecordLength, '\x7f');
  // Short text is padded with NULs, while a name of 30 characters fills its field and has no NUL
  // at all.
  std::string nameField(name);
  nameField.resize(30, '\0');
  std::string dirField(dir);
  dirField.resize(40, '\0');
  record.replace(1, 30, nameField);
  record.replace(33, 40, dirField);
  return record;
}

TEST(FilesRa, UsedRecordsBecomeAreasInOrder) {
  // Both texts fill their fields exactly (3 + 37 = 40 for the directory), so reading must stop at
  // the field's width and not run on into the junk.
  const std::string fullName(30, 'N');
  const std::string fullDir = "C:\\" + std::string(37, 'D');
  // A record without a directory yields no area, even when it has a name: six records give three
  // areas.
  const std::string bytes = Record("", "") + Record("Utilities", "C:\\FILES\\UTIL") +
                            Record("Empty slot", "") + Record(fullName, fullDir) +
                            Record("Games", "C:\\GAMES\\") + Record("", "");
  const RemoteAccessConversion result = ConvertFilesRa(bytes, kUpload);
  EXPECT_EQ(result.partialRecordBytes, 0u);
  const std::vector<AreaEntry> expected{
      {"C:\\FILES\\UTIL\\", "Utilities", 0, "XX", "N", "D:\\UP\\", "C:\\FILES\\UTIL\\files.bbs",
       "Y", "Y"},
      {fullDir + "\\", fullName, 0, "XX", "N", "D:\\UP\\", fullDir + "\\files.bbs", "Y", "Y"},
      {"C:\\GAMES\\", "Games", 0, "XX", "N", "D:\\UP\\", "C:\\GAMES\\files.bbs", "Y", "Y"},
  };
  EXPECT_EQ(result.areas, expected);
}

TEST(FilesRa, TextEndsAtTheFirstNul) {
  std::string record = Record("Name", "C:\\DIR");
  record[1 + 10] = 'X';  // after the name's NUL: not part of it
  record[33 + 20] = 'Y';
  AreaEntry area;
  ASSERT_TRUE(AreaFromFilesRaRecord(record, kUpload, area));
  EXPECT_EQ(area.AreaName, "Name");
  EXPECT_EQ(area.DlPath, "C:\\DIR\\");
}

TEST(FilesRa, APartialLastRecordIsNotConverted) {
  const std::string whole = Record("One", "C:\\ONE");
  // Both fields lie whole within these 80 bytes (33 + 40 = 73), so the record is dropped for its
  // length, not for missing text.
  const std::string cut = Record("Two", "C:\\TWO").substr(0, 80);
  const RemoteAccessConversion result = ConvertFilesRa(whole + cut, kUpload);
  ASSERT_EQ(result.areas.size(), 1u);
  EXPECT_EQ(result.areas[0].AreaName, "One");
  EXPECT_EQ(result.partialRecordBytes, 80u);
  EXPECT_TRUE(ConvertFilesRa("", kUpload).areas.empty());
}

}  // namespace
}  // namespace morva
