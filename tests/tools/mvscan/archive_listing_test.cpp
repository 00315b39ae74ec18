/*
 * Feeds sample output of several archive listers to ParseListing and checks the number of entries
 * and the unpacked bytes it finds. One table holds all formats, including error output and
 * listings without usable totals, for which the result must be empty rather than zero.
 */
#include "tools/mvscan/archive_listing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace morva {
namespace {

// One listing and its expected totals. When read is false there is no result to compare, so the
// two counts are just filler.
struct Case {
  const char* name;
  ListingFormat format;
  std::string output;
  bool read;  // false: nothing can be read from it
  int64_t entries;
  int64_t bytes;
};

// Expected when a declared size does not fit in 64 bits: the total stays at the largest value
// instead of wrapping round to a small or negative one, and the listing still counts as read.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Listings as the Debian tools print them, and the ways they go wrong.
const Case kCases[] = {
    {"unzip", ListingFormat::kUnzipSummary,
     "2 files, 100003 bytes uncompressed, 117 bytes compressed:  99.9%\n", true, 2, 100003},
    {"unzip one file", ListingFormat::kUnzipSummary,
     "1 file, 1 bytes uncompressed, 1 bytes compressed:  0.0%\n", true, 1, 1},
    {"unzip error", ListingFormat::kUnzipSummary,
     "[x.zip]\n  End-of-central-directory signature not found.\n", false, 0, 0},
    {"unzip past 64 bits", ListingFormat::kUnzipSummary,
     "40 files, 99999999999999999999999 bytes uncompressed, 64662 bytes compressed:  100.0%\n",
     true, 40, kMax},
    {"arj", ListingFormat::kArj,
     "Filename       Original Compressed Ratio DateTime modified Attributes/GUA BPMGS\n"
     "------------ ---------- ---------- ----- ----------------- -------------- -----\n"
     "a.txt            100000         60 0.001 27-01-04 15:28:56 -rw-r--r-- ---   1  \n"
     "b.txt                 3          3 1.000 27-01-04 15:28:56 -rw-r--r-- ---   0  \n"
     "------------ ---------- ---------- -----\n"
     "     2 files     100003         63 0.001 \n",
     true, 2, 100003},
    {"arj without totals", ListingFormat::kArj, "Processing archive: t.arj\n", false, 0, 0},
    {"lha", ListingFormat::kLha,
     "---------- ----------- ------- ------ ------------ --------------------\n"
     "[generic]                 1000 100.0% Jan  1  2025 a.txt\n"
     "---------- ----------- ------- ------ ------------ --------------------\n"
     " Total         1 file     1000 100.0% Jan  4 15:29\n",
     true, 1, 1000},
    {"lha names a file Total", ListingFormat::kLha,
     "[generic]                 7 100.0% Jan  1  2025 Total\n", false, 0, 0},
    {"7z", ListingFormat::kSevenZip,
     "Path = t.lzh\nType = Lzh\nPhysical Size = 1065\n\n----------\n"
     "Path = A.TXT\nFolder = -\nSize = 1000\n\nPath = SUB\nFolder = +\nSize = 0\n\n"
     "Path = SUB/B.TXT\nSize = 2\n",
     true, 3, 1002},
    {"7z without entries", ListingFormat::kSevenZip, "Path = t.lzh\nType = Lzh\n", false, 0, 0},
    {"7z odd size", ListingFormat::kSevenZip, "----------\nPath = A\nSize = -5\n", false, 0, 0},
    {"lsar", ListingFormat::kLsarJson,
     "{\n  \"lsarContents\": [\n    {\n      \"XADFileName\": \"A.TXT\",\n"
     "      \"XADFileSize\": 1000,\n    },\n    {\n      \"XADFileName\": \"SUB\",\n"
     "      \"XADIsDirectory\": 1,\n    },\n    {\n      \"XADFileName\": \"SUB/B.TXT\",\n"
     "      \"XADFileSize\": 2,\n    }\n  ]\n}\n",
     true, 3, 1002},
    {"lsar error", ListingFormat::kLsarJson,
     "{\n  \"lsarFormatVersion\": 2,\n  \"lsarError\": 11\n}\n", false, 0, 0},
    {"nomarch lists no sizes", ListingFormat::kNone, "A.TXT\nB.TXT\n", false, 0, 0},
};

TEST(ArchiveListingTest, TotalsAsDeclared) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<ListingTotals> totals = ParseListing(c.format, c.output);
    // Asserted, because totals is dereferenced below; a mismatch ends the test and the cases after
    // it are not run.
    ASSERT_EQ(totals.has_value(), c.read);
    if (!c.read) continue;
    // Folders count as entries: the 7z and lsar samples hold two files and the folder SUB, which
    // makes 3.
    EXPECT_EQ(totals->entries, c.entries);
    // The unpacked size is meant, so arj gives 100003 and not the 63 beside it. For 7z the sizes
    // after the dashes are added, 1000 + 0 + 2 = 1002; the archive's own "Physical Size" above
    // them is left out.
    EXPECT_EQ(totals->bytes, c.bytes);
  }
}

}  // namespace
}  // namespace morva
