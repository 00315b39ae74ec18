// The upload's rules that need no session: the names an upload may have, the minutes it
// took, the scanner's verdicts.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "door/transfers/upload_processing.h"
#include "door/transfers/upload_request.h"

namespace morva {
namespace {

TEST(UploadNameTest, FormRules) {
  struct Case {
    const char* typed;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"a", "A.ZIP"},
      {"abcdefgh", "ABCDEFGH.ZIP"},  // 8 without "." gets the extension
      {"abcdefghi", nullptr},        // 9 without "."
      {"abcdefgh.zip", "ABCDEFGH.ZIP"},
      {"abcdefghi.z", nullptr},  // the "." at position 10
      {"a b", nullptr},
      {"a|b", nullptr},
      {"a>b", nullptr},
      {"a.b.c", nullptr},
      {"a*", nullptr},
      {"a\\b", nullptr},
      {"a:b", nullptr},
      {"a\x01", nullptr},
      {"file.tx ", "FILE.TX"},       // trailing blanks go
      {".zip", nullptr},             // no base: no DOS name
      {"a.zipx", nullptr},           // extension of four
      {"r&d$'x.zip", "R&D$'X.ZIP"},  // DOS allows these; they never reach a shell as code
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = UploadNameForm(c.typed, "ZIP");
    if (c.name == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.typed << " -> " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("(refused)"), c.name) << c.typed;
    }
  }
}

TEST(UploadNameTest, MinutesSpentAcrossMidnight) {
  EXPECT_EQ(MinutesSpent(840.2f, 843.4f), 3);
  EXPECT_EQ(MinutesSpent(840.6f, 843.4f), 2);  // each end rounded
  EXPECT_EQ(MinutesSpent(1439.2f, 2.1f), 3);
  EXPECT_EQ(MinutesSpent(10.0f, 10.0f), 0);
}

TEST(UploadNameTest, ScanVerdicts) {
  struct Case {
    int status;
    ScanVerdict verdict;
  } cases[] = {{0, ScanVerdict::kClean},        {1, ScanVerdict::kVirus},
               {2, ScanVerdict::kCorrupted},    {3, ScanVerdict::kClean},
               {126, ScanVerdict::kNotChecked}, {127, ScanVerdict::kNotChecked},
               {-1, ScanVerdict::kNotChecked},  {128 + 9, ScanVerdict::kNotChecked}};
  for (const Case& c : cases) EXPECT_EQ(JudgeScanStatus(c.status), c.verdict) << c.status;
}

}  // namespace
}  // namespace morva
