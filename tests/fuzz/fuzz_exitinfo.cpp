// EXITINFO.BBS, the user record: read as one 644-byte image, decoded, the door's fields
// stored back, and written. Storing what was decoded changes no byte; storing other values
// changes only the bytes of the fields stored.

#include <algorithm>
#include <cstdint>
#include <string>

#include "formats/bbs_files.h"
#include "formats/text.h"
#include "fuzz_support.h"

using namespace morva;

namespace {

// The bytes StoreUserRecordFields may change: the date and the seven counters it stores.
bool IsStoredByte(size_t offset) {
  if (offset >= 352 && offset < 360) return true;  // UserLastDate
  for (size_t field : {377u, 379u, 381u, 383u, 385u, 387u, 435u}) {
    if (offset == field || offset == field + 1) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::fuzz::Input input(data, size);
  // The values stored in the second step come first, the file after them.
  UserRecordFields changed;
  changed.UserElapsed = input.Int32();
  changed.UserTimeLimit = input.Int32();
  changed.UserDownloads = input.Int32();
  changed.UserUploads = input.Int32();
  changed.UserDownK = input.Int32();
  changed.UserUpK = input.Int32();
  changed.UserTodayK = input.Int32();
  changed.UserLastDate = std::string(input.Field().substr(0, 16));
  const std::string file(input.Rest());
  const std::string path = morva::fuzz::ScratchFile(file, "EXITINFO.BBS");

  std::string image;
  try {
    image = ReadUserRecordImage(path);
  } catch (const UserRecordError& e) {
    FUZZ_CHECK(e.kind() == UserRecordError::Kind::kShort);
    FUZZ_CHECK(file.size() < kUserRecordLength);
    // A short image decodes as if zero-filled.
    std::string padded = file;
    padded.resize(kUserRecordLength, '\0');
    const UserRecordFields a = DecodeUserRecord(file);
    const UserRecordFields b = DecodeUserRecord(padded);
    FUZZ_CHECK(a.UserLastDate == b.UserLastDate && a.UserElapsed == b.UserElapsed &&
               a.UserDownloadLimit == b.UserDownloadLimit && a.UserFlags == b.UserFlags);
    return 0;
  }
  FUZZ_CHECK(image == std::string_view(file).substr(0, kUserRecordLength));

  const UserRecordFields fields = DecodeUserRecord(image);
  FUZZ_CHECK(fields.UserLastDate.size() == 8);
  std::string same = image;
  StoreUserRecordFields(fields, same);
  FUZZ_CHECK(same == image);

  std::string stored = image;
  StoreUserRecordFields(changed, stored);
  FUZZ_CHECK(stored.size() == kUserRecordLength);
  for (size_t i = 0; i < kUserRecordLength; ++i) {
    if (!IsStoredByte(i)) FUZZ_CHECK(stored[i] == image[i]);
  }
  const UserRecordFields back = DecodeUserRecord(stored);
  FUZZ_CHECK(back.UserElapsed == ClampToInt16(changed.UserElapsed));
  FUZZ_CHECK(back.UserTodayK == ClampToInt16(changed.UserTodayK));
  FUZZ_CHECK(back.UserLastDate.compare(0, std::min<size_t>(8, changed.UserLastDate.size()),
                                       changed.UserLastDate.substr(0, 8)) == 0);

  // Writing replaces record 1 and leaves whatever follows it.
  WriteUserRecordImage(path, stored);
  const std::string after = morva::fuzz::ReadHostFile(path);
  FUZZ_CHECK(after.size() == file.size());
  FUZZ_CHECK(after.compare(0, kUserRecordLength, stored) == 0);
  FUZZ_CHECK(after.compare(kUserRecordLength, std::string::npos, file, kUserRecordLength) == 0);
  return 0;
}
