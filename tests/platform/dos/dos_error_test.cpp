/*
 * Checks that host errno values become the expected DOS error numbers, both as a plain conversion
 * and as the number and text of a thrown DosError, and that ENOENT is split by whether the
 * directory holding the name exists.
 */
#include "platform/dos/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_dir.h"

namespace morva {
namespace {

TEST(DosErrorTest, HostErrorsBecomeRunTimeErrorNumbers) {
  struct Case {
    int err;
    int number;
  } cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76},      {EACCES, 70}, {EPERM, 70},  {EWOULDBLOCK, 70},
      {EROFS, 70},  {ENOSPC, 61},       {EDQUOT, 61}, {EIO, 57},    {EMFILE, 67},
      {ENFILE, 67}, {ENAMETOOLONG, 64}, {EINVAL, 64}, {EISDIR, 75}, {EEXIST, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorNumberFromErrno(c.err), c.number) << c.err;
    try {
      ThrowFromErrno(c.err, "open C:\\X");
      ADD_FAILURE() << "no throw for " << c.err;
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_NE(std::string(e.what()).find("open C:\\X"), std::string::npos);
    }
  }
}

TEST(DosErrorTest, MissingFileOrMissingDirectory) {
  auto numberFor = [](const std::string& host) {
    return testing::DosErrorOf([&] { ThrowForHostPath(ENOENT, "open", host); });
  };
  EXPECT_EQ(numberFor("/tmp/no-such-file-here"), kFileNotFound);
  EXPECT_EQ(numberFor("/tmp/no-such-dir-here/file"), kPathNotFound);
  // With a trailing slash the last name still counts as the missing item, and its parent, the
  // root, exists.
  EXPECT_EQ(numberFor("/no-such-dir-here/"), kFileNotFound);
}

}  // namespace
}  // namespace morva
