// The FILES.BBS line format: the kinds of lines, the split into name and description, and
// the download counter raised in an entry.

#include "formats/files_bbs_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morva {
namespace {

TEST(FilesBbsLine, KindsAndSplitting) {
  EXPECT_EQ(ClassifyListLine(""), ListLineKind::kEmpty);
  EXPECT_EQ(ClassifyListLine(" FOO.ZIP looks like an entry"), ListLineKind::kComment);
  EXPECT_EQ(ClassifyListLine("FILES.BBS"), ListLineKind::kOwnName);
  EXPECT_EQ(ClassifyListLine("FILES.BAK old"), ListLineKind::kOwnName);
  EXPECT_EQ(ClassifyListLine("files.bbs"), ListLineKind::kEntry);
  EXPECT_EQ(ClassifyListLine("FILES.BOX"), ListLineKind::kOwnName);  // the first 7 decide
  EXPECT_EQ(ClassifyListLine("FILES.ZIP"), ListLineKind::kEntry);

  struct Case {
    const char* line;
    const char* name;
    const char* description;
  };
  for (const Case& c : {Case{"FOO.ZIP Utility", "FOO.ZIP", "Utility"},
                        Case{"FOO.ZIP", "FOO.ZIP", "-No Description-"},
                        Case{"FOO.ZIP   ab", "FOO.ZIP", "ab-No Description-"},
                        Case{"FOO.ZIP  abcde  ", "FOO.ZIP", "abcde"},
                        Case{"FOO.ZIP [3] Counted", "FOO.ZIP", "[3] Counted"},
                        Case{"FOO.ZIP\t \tTabbed ", "FOO.ZIP", "Tabbed"}}) {
    const ListEntry entry = SplitListEntry(c.line);
    EXPECT_EQ(entry.Name, c.name) << c.line;
    EXPECT_EQ(entry.Description, c.description) << c.line;
  }

  // The entry's name: the first word up to a blank or a TAB; continuation lines have none.
  struct Named {
    const char* line;
    const char* name;
  };
  for (const Named& c :
       {Named{"au202.zip  12/15/2010 Audio", "au202.zip"}, Named{"LUNAR.ZIP\tLander", "LUNAR.ZIP"},
        Named{"A.ZIP", "A.ZIP"}, Named{" A.ZIP more", ""}, Named{"", ""}}) {
    EXPECT_EQ(ListEntryName(c.line), c.name) << c.line;
  }
  EXPECT_TRUE(IsEntryOf("Lunar.Zip\tLander", "LUNAR.ZIP"));
  EXPECT_FALSE(IsEntryOf("LUNAR.ZIPX Lander", "LUNAR.ZIP"));
  EXPECT_FALSE(IsEntryOf(" LUNAR.ZIP Lander", "LUNAR.ZIP"));
}

TEST(FilesBbsLine, DownloadCounterRaised) {
  struct Case {
    const char* line;
    const char* name;
    std::optional<std::string> result;
  } cases[] = {
      // No counter: "[1]" in columns 14 to 16, then what stood from column 14 on.
      {"A.ZIP        Nice game", "A.ZIP", "A.ZIP        [1]Nice game"},
      {"A.ZIP", "A.ZIP", "A.ZIP        [1]"},
      {"A.ZIP ", "A.ZIP", "A.ZIP        [1]"},
      // Counters between square or angle brackets.
      {"A.ZIP        [07] Nice game", "A.ZIP", "A.ZIP        [8] Nice game"},
      {"A.ZIP        [9]", "A.ZIP", "A.ZIP        [10]"},
      {"A.ZIP        <3> Nice", "A.ZIP", "A.ZIP        <4> Nice"},
      {"A.ZIP        [] Nice", "A.ZIP", "A.ZIP        [1] Nice"},
      {"A.ZIP  [2] moved counter", "A.ZIP", "A.ZIP        [3] moved counter"},
      {"A.ZIP [5]", "A.ZIP", "A.ZIP        [6]"},
      {"A.ZIP\t[5] x", "A.ZIP", "A.ZIP\t       [6] x"},
      {"A.ZIP\tx", "A.ZIP", "A.ZIP\t       [1]x"},
      // Brackets that are no counter are description, kept behind a new "[1]".
      {"TDRFMT.doc   .TDR format description (ARVID) [Russian]", "TDRFMT.DOC",
       "TDRFMT.doc   [1].TDR format description (ARVID) [Russian]"},
      {"A.ZIP        <ASP> Utility", "A.ZIP", "A.ZIP        [1]<ASP> Utility"},
      {"A.ZIP        [Registered] v2", "A.ZIP", "A.ZIP        [1][Registered] v2"},
      {"A.ZIP        [x7] Nice", "A.ZIP", "A.ZIP        [1][x7] Nice"},
      {"A.ZIP        [ 7] Nice", "A.ZIP", "A.ZIP        [1][ 7] Nice"},
      {"A.ZIP        [7> Nice", "A.ZIP", "A.ZIP        [1][7> Nice"},
      {"A.ZIP        [7", "A.ZIP", "A.ZIP        [1][7"},
      {"A.ZIP  Great [3] game", "A.ZIP", "A.ZIP        [1]Great [3] game"},
      // The name: without regard to case, the name field's padding ignored, the whole name.
      {"a.zip        Nice", "A.ZIP", "a.zip        [1]Nice"},
      {"A.ZIP        Nice", "A.ZIP       ", "A.ZIP        [1]Nice"},
      {"A.ZIPX       Nice", "A.ZIP", std::nullopt},
      {"A.Z          Nice", "A.ZIP", std::nullopt},
      {"B.ZIP        [4] Other", "A.ZIP", std::nullopt},
      {" A.ZIP       a comment line", "A.ZIP", std::nullopt},
      {"", "A.ZIP", std::nullopt},
      // Text that the fixed columns would cut is kept after the counter.
      {"A.ZIP Nice game", "A.ZIP", "A.ZIP        [1]Nice game"},
      {"A.ZIP Great[3]", "A.ZIP", "A.ZIP        [1]Great[3]"},
      {"A.ZIP        see <x> [beta", "A.ZIP", "A.ZIP        [1]see <x> [beta"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaiseDownloadCounter(c.line, c.name), c.result) << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace morva
