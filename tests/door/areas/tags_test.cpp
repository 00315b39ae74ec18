// The tag list: entries, the gap closed on untag, kilobytes and minutes.

#include "door/areas/tags.h"

#include <gtest/gtest.h>

namespace morva {
namespace {

TagEntry Entry(const std::string& path, uint32_t size, const std::string& moveName = "") {
  return TagEntry{path, size, moveName, moveName.empty() ? "" : "C:\\FILES\\"};
}

TEST(TagList, PathKeepsTheNameFieldAndListedFilesMatchWithoutIt) {
  TagList tags;
  // A five-character name in C:\FILES\: the directory, the name and seven blanks.
  ASSERT_TRUE(AddTag(tags, Entry("C:\\FILES\\A.ZIP       ", 2048)));
  EXPECT_EQ(FindTag(tags, "C:\\FILES\\A.ZIP       "), 0);
  EXPECT_EQ(FindTag(tags, "C:\\FILES\\A.ZIP"), -1);  // tags are found by the exact path
  EXPECT_TRUE(IsListedFileTagged(tags, "C:\\FILES\\", "A.ZIP"));
  EXPECT_FALSE(IsListedFileTagged(tags, "C:\\OTHER\\", "A.ZIP"));
  EXPECT_FALSE(IsListedFileTagged(tags, "C:\\FILES\\", "A.ZI"));
  EXPECT_FALSE(IsListedFileTagged(tags, "C:\\FILES\\A", ".ZIPX"));
  // The same path twice is refused.
  EXPECT_FALSE(AddTag(tags, Entry("C:\\FILES\\A.ZIP       ", 2048)));
  EXPECT_EQ(tags.TagCount, 1);
  EXPECT_EQ(tags.TagK, 2);
}

TEST(TagList, UntagClosesTheGapKeepingEachEntrysData) {
  for (int removed = 0; removed < 3; ++removed) {
    TagList tags;
    AddTag(tags, Entry("C:\\FILES\\ONE.ZIP     ", 40000, "ONE.ZIP"));
    AddTag(tags, Entry("C:\\FILES\\TWO.ZIP     ", 5000, "TWO.ZIP"));
    AddTag(tags, Entry("C:\\FILES\\THREE.ZIP   ", 3000, "THREE.ZIP"));
    EXPECT_EQ(tags.TagK, 39 + 4 + 2);
    RemoveTag(tags, removed);
    std::vector<std::string> left;
    for (int64_t i = 0; i < tags.TagCount; ++i) {
      const TagEntry& e = tags.Entries[static_cast<size_t>(i)];
      left.push_back(e.MoveName + ":" + std::to_string(e.Size));
      EXPECT_EQ(e.Path.substr(9, e.MoveName.size()), e.MoveName);  // move data stays with it
    }
    const std::vector<std::vector<std::string>> expected = {{"TWO.ZIP:5000", "THREE.ZIP:3000"},
                                                            {"ONE.ZIP:40000", "THREE.ZIP:3000"},
                                                            {"ONE.ZIP:40000", "TWO.ZIP:5000"}};
    EXPECT_EQ(left, expected[static_cast<size_t>(removed)]) << removed;
    EXPECT_EQ(tags.TagCount, 2);
    EXPECT_EQ(tags.Entries[2].Path, "");
  }
}

TEST(TagList, ThirtyAtMostAndResets) {
  TagList tags;
  for (int i = 0; i < kMaxTags; ++i) {
    ASSERT_TRUE(AddTag(tags, Entry("C:\\F\\" + std::to_string(i) + ".ZIP", 1024)));
  }
  EXPECT_FALSE(AddTag(tags, Entry("C:\\F\\LAST.ZIP", 1024)));
  EXPECT_EQ(tags.TagCount, 30);
  EXPECT_EQ(tags.TagK, 30);

  tags.TagMinutes = 3;
  ResetTagCount(tags);
  EXPECT_EQ(tags.TagCount, 0);
  EXPECT_EQ(tags.TagK, 0);
  EXPECT_EQ(tags.TagMinutes, 0);
  EXPECT_EQ(tags.Entries[0].Path, "C:\\F\\0.ZIP");  // behind the count, still in memory
  EXPECT_FALSE(IsListedFileTagged(tags, "C:\\F\\", "0.ZIP"));
  EmptyTagList(tags);
  EXPECT_EQ(tags.Entries[0].Path, "");
}

TEST(TagList, DownloadMinutes) {
  struct Case {
    int64_t tagK;
    int64_t baud;
    int64_t minutes;
  };
  for (const Case& c : {
           Case{12, 2400, 1},            // 12288 bytes at 200 a second: 61 seconds
           Case{120, 2400, 10},          // 614 seconds
           Case{0, 2400, 1},             // 0 counts as 1
           Case{1000, 38400, 5},         // 1024000 / 3200 / 60
           Case{4000000, 2400, 341333},  // beyond 32 bits of bytes: no wrap
           Case{10, 0, 170},             // no speed at all: one byte a second
       }) {
    EXPECT_EQ(TagMinutesFor(c.tagK, c.baud), c.minutes) << c.tagK << " K at " << c.baud;
  }
}

}  // namespace
}  // namespace morva
