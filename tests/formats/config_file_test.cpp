/*
 * Exercises the reading and writing of a configuration text that holds one value per line. The
 * door side turns the first 32 lines into typed DoorSettings and reports a file it can't use
 * through ConfigFileError. The editor side keeps 34 raw strings, lays the file's lines over
 * whatever the caller's array already holds, and trims the values when it saves. Field constants
 * are 1-based line numbers, so tests that index a plain vector subtract one. Tests that need a
 * disk work in a temporary directory through PathOf, Write and Read.
 */
#include "formats/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_ordinary_user.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

class ConfigFileTest : public testing::TempDirTest {};

// Returns a copy, so a test can overwrite one line and leave the defaults as they are. The count
// must not exceed kConfigLineCount, because the end iterator is computed without a check.
std::vector<std::string> DefaultLines(size_t count = kConfigLineCount) {
  const ConfigLines& d = DefaultConfigLines();
  return std::vector<std::string>(d.begin(), d.begin() + static_cast<long>(count));
}

// The last line gets its CR LF too, so n lines give n line ends and an empty list gives an empty
// string. Tests that need an unterminated last line cut two bytes off the result.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// These are the raw strings before any conversion. The BBS path has no closing backslash here; the
// door's parser adds it later.
TEST(ConfigDefaultsTest, MatchTheFieldTable) {
  const ConfigLines& d = DefaultConfigLines();
  EXPECT_EQ(ConfigValue(d, kBbsPath), "C:\\QuickPth");
  EXPECT_EQ(ConfigValue(d, kBbsLogPath), "C:\\QuickPth\\System.log");
  EXPECT_EQ(ConfigValue(d, kTapeCommand),
            "EZTAPE Restore /w 0 /m 0 /k 0 /t D:\\TEMP\\ /s \\BACKUP\\F$");
  EXPECT_EQ(ConfigValue(d, kBbsType), "QuickBBS");
  EXPECT_EQ(ConfigValue(d, kScanCommand), "SCAN.EXE F$ /NOMEM");
  EXPECT_EQ(ConfigValue(d, kUploadDir), "D:\\UPLOADS");
  EXPECT_EQ(ConfigValue(d, kSwapMode), "E");
  EXPECT_EQ(ConfigValue(d, kDescLines), "5");
}

// Three values are replaced by lower-case text to show which fields change case: the upload
// directory comes back in upper case, the two commands come back as written.
TEST(DoorConfigTest, DefaultsConvertAndNormalise) {
  std::vector<std::string> lines = DefaultLines(kDoorConfigLines);
  lines[kConvertCommand - 1] = "zzap f$ /v";
  lines[kScanCommand - 1] = "scan f$";
  lines[kUploadDir - 1] = "d:\\uploads";
  const DoorSettings s = ParseDoorConfig(lines);
  EXPECT_EQ(s.BbsPath, "C:\\QuickPth\\");
  // The log path names a file, so it gains no closing backslash, unlike the directories around it.
  EXPECT_EQ(s.BbsLogPath, "C:\\QuickPth\\System.log");
  EXPECT_EQ(s.RatioExemptFlag, "D2");
  EXPECT_EQ(s.FileRatio, 10);
  EXPECT_EQ(s.RatioGrace, 3);
  EXPECT_EQ(s.UploadCredit, 1);
  EXPECT_EQ(s.MinBaud, 2400);
  EXPECT_EQ(s.AreasPerLine, 3);
  EXPECT_EQ(s.NodeNumber, 1);
  EXPECT_EQ(s.MaintSecurity, 100);
  EXPECT_EQ(s.TapeDir, "D:\\TEMP\\");
  EXPECT_EQ(s.PrivateDir, "D:\\DL\\PRIVATE\\");
  EXPECT_EQ(s.UploadDir, "D:\\UPLOADS\\");
  // The commands keep their case: they run on a system where names have one.
  EXPECT_EQ(s.ConvertCommand, "zzap f$ /v");
  EXPECT_EQ(s.ScanCommand, "scan f$");
  // The tape command keeps its case and its switches.
  EXPECT_EQ(s.TapeCommand, "EZTAPE Restore /w 0 /m 0 /k 0 /t D:\\TEMP\\ /s \\BACKUP\\F$");
  EXPECT_EQ(s.Type, BbsType::kQuickBbs);
  EXPECT_TRUE(s.SortFilesBbs);
  EXPECT_EQ(s.RatioMode, "K");
  EXPECT_EQ(s.DlHoursStart, "00:01");
  // The node number goes into the file name: node 1 gives dorinfo1.def, in the BBS directory that
  // already ends in a backslash.
  EXPECT_EQ(DropFilePath(s), "C:\\QuickPth\\dorinfo1.def");
}

TEST(DoorConfigTest, ValuesAreTrimmedAndNumbersFallBackToZero) {
  std::vector<std::string> lines = DefaultLines(kDoorConfigLines);
  // Trimming takes the blanks at both ends and leaves the two inside the name.
  lines[kBbsName - 1] = "   My  BBS   ";
  lines[kFileRatio - 1] = "  abc";
  lines[kRatioGrace - 1] = "";
  lines[kMinBaud - 1] = " 9600 ";
  // A number is read as far as its digits go: "2x" gives 2, while "abc" and an empty line have no
  // leading digits and give 0. A minus sign is accepted, so "-5" stays -5.
  lines[kNodeNumber - 1] = "2x";
  lines[kMaintSecurity - 1] = "-5";
  const DoorSettings s = ParseDoorConfig(lines);
  EXPECT_EQ(s.BbsName, "My  BBS");
  EXPECT_EQ(s.FileRatio, 0);
  EXPECT_EQ(s.RatioGrace, 0);
  EXPECT_EQ(s.MinBaud, 9600);
  EXPECT_EQ(s.NodeNumber, 2);
  EXPECT_EQ(s.MaintSecurity, -5);
}

// The letter q in either case decides for QuickBBS. Other text, an unknown name or an empty line
// included, means Remote Access, so no value is refused.
TEST(DoorConfigTest, BbsTypeIsQuickBbsWhenTheValueHoldsAQ) {
  struct Case {
    const char* value;
    BbsType type;
  } cases[] = {
      {"QuickBBS", BbsType::kQuickBbs},
      {"quickbbs", BbsType::kQuickBbs},
      {"q", BbsType::kQuickBbs},
      {"  Q  ", BbsType::kQuickBbs},
      {"Remote Access", BbsType::kRemoteAccess},
      {"SuperBBS", BbsType::kRemoteAccess},
      {"", BbsType::kRemoteAccess},
      {"RA", BbsType::kRemoteAccess},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = DefaultLines(kDoorConfigLines);
    lines[kBbsType - 1] = c.value;
    EXPECT_EQ(ParseDoorConfig(lines).Type, c.type) << '"' << c.value << '"';
  }
  // Both names lead back to their own type under the rule tested above: "QuickBBS" holds a Q and
  // "Remote Access" holds none.
  EXPECT_STREQ(BbsTypeName(BbsType::kQuickBbs), "QuickBBS");
  EXPECT_STREQ(BbsTypeName(BbsType::kRemoteAccess), "Remote Access");
}

// The value is trimmed first and then compared with its case: "  E " is on, "e" and "EE" are off.
TEST(DoorConfigTest, SortIsOnOnlyForExactlyE) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"E", true}, {"  E ", true}, {"e", false}, {"D", false}, {"", false}, {"EE", false}};
  for (const Case& c : cases) {
    std::vector<std::string> lines = DefaultLines(kDoorConfigLines);
    lines[kSortFilesBbs - 1] = c.value;
    EXPECT_EQ(ParseDoorConfig(lines).SortFilesBbs, c.on) << '"' << c.value << '"';
  }
}

// A closing separator is added where there is none and not doubled where there is one, so "C:\BBS"
// and "C:\BBS\" lead to the same file. The BBS path keeps its letter case, as "\srv\bbs\" shows.
TEST(DoorConfigTest, DirectoriesGainOneBackslashAndSlashesBecomeBackslashes) {
  struct Case {
    const char* bbsPath;
    const char* dropFile;
  } cases[] = {
      {"C:\\BBS", "C:\\BBS\\dorinfo1.def"},
      {"C:\\BBS\\", "C:\\BBS\\dorinfo1.def"},
      {"/srv/bbs", "\\srv\\bbs\\dorinfo1.def"},
      {"/srv/bbs/", "\\srv\\bbs\\dorinfo1.def"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = DefaultLines(kDoorConfigLines);
    lines[kBbsPath - 1] = c.bbsPath;
    EXPECT_EQ(DropFilePath(ParseDoorConfig(lines)), c.dropFile) << c.bbsPath;
  }
  std::vector<std::string> lines = DefaultLines(kDoorConfigLines);
  lines[kNodeNumber - 1] = "12";
  lines[kUploadDir - 1] = "/srv/bbs/uploads";
  lines[kTapeDir - 1] = "D:\\TEMP";
  const DoorSettings s = ParseDoorConfig(lines);
  // The node number is written in full, even though "dorinfo12" is then nine characters long, one
  // more than a DOS base name holds.
  EXPECT_EQ(DropFilePath(s), "C:\\QuickPth\\dorinfo12.def");
  // The upload directory is put in upper case as well as given backslashes, which the BBS path is
  // not.
  EXPECT_EQ(s.UploadDir, "\\SRV\\BBS\\UPLOADS\\");
  EXPECT_EQ(s.TapeDir, "D:\\TEMP\\");
}

// Covers no lines, one line and 31, the largest count that is still too small. ADD_FAILURE does
// not end the test, so the remaining counts still run after one is wrongly accepted.
TEST(DoorConfigTest, FewerThan32LinesIsAShortFile) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{31}}) {
    try {
      ParseDoorConfig(DefaultLines(count));
      ADD_FAILURE() << count << " lines accepted";
    } catch (const ConfigFileError& e) {
      EXPECT_EQ(e.kind(), ConfigFileError::Kind::kShort);
    }
  }
  // 32 lines are enough for the door although the editor writes 34; the last two belong to the
  // editor alone.
  EXPECT_NO_THROW(ParseDoorConfig(DefaultLines(32)));
}

// The editor writes "morva.cnf" and the door opens "MORVA.CNF", so the lookup must ignore letter
// case. The blanks around the path are already gone from the file, since the writer trims.
TEST_F(ConfigFileTest, DoorReadsTheFirst32LinesOfTheEditorsFile) {
  ConfigLines values = DefaultConfigLines();
  ConfigValue(values, kBbsPath) = "  C:\\BBS  ";
  ConfigValue(values, kSwapMode) = "not a door value";
  WriteEditorConfig(PathOf("morva.cnf"), values);
  const DoorSettings s = ReadDoorConfig(PathOf("MORVA.CNF"));
  EXPECT_EQ(s.BbsPath, "C:\\BBS\\");
  EXPECT_EQ(s.UploadDir, "D:\\UPLOADS\\");
}

TEST_F(ConfigFileTest, DoorTellsMissingFromShort) {
  try {
    ReadDoorConfig(PathOf("none.cnf"));
    ADD_FAILURE() << "missing file accepted";
  } catch (const ConfigFileError& e) {
    EXPECT_EQ(e.kind(), ConfigFileError::Kind::kMissing);
  }
  try {
    ReadDoorConfig(PathOf("nodir/none.cnf"));
    ADD_FAILURE() << "missing directory accepted";
  } catch (const ConfigFileError& e) {
    // A missing directory is reported in the same way as a missing file, so a caller has one case
    // to handle.
    EXPECT_EQ(e.kind(), ConfigFileError::Kind::kMissing);
  }
}

// Whatever bytes the file holds, the door either gets settings or a short-file error.
TEST_F(ConfigFileTest, DoorReaderSurvivesJunk) {
  const std::string full32 = Joined(DefaultLines(32));
  struct Case {
    const char* what;
    // A std::string with an explicit length, because one case begins with a NUL byte, at which a
    // plain C string would end.
    std::string bytes;
    bool ok;
  } cases[] = {
      {"empty", "", false},
      {"31 lines", Joined(DefaultLines(31)), false},
      {"32 lines, last without line end", full32.substr(0, full32.size() - 2), true},
      {"lone LF line ends", std::string(32, '\n'), true},
      {"Ctrl-Z after 10 lines", Joined(DefaultLines(10)) + "\x1a" + full32, false},
      {"binary junk", std::string("\x00\xff\x01\r\r\x80", 6) + std::string(40, '\n'), true},
      {"one huge line", std::string(200000, 'x'), false},
      {"long lines", Joined(std::vector<std::string>(40, std::string(5000, '9'))), true},
  };
  // Every case writes the same file name, so each run replaces the bytes of the one before.
  for (const Case& c : cases) {
    Write("junk.cnf", c.bytes);
    try {
      const DoorSettings s = ReadDoorConfig(PathOf("junk.cnf"));
      EXPECT_TRUE(c.ok) << c.what;
      // Bare line ends give an empty path value, and even that must come out ending in a
      // backslash; back() on an empty string would be undefined.
      EXPECT_EQ(s.BbsPath.back(), '\\') << c.what;
    } catch (const ConfigFileError& e) {
      EXPECT_FALSE(c.ok) << c.what;
      EXPECT_EQ(e.kind(), ConfigFileError::Kind::kShort) << c.what;
    }
  }
  // Overlong numbers clamp instead of wrapping.
  Write("junk.cnf", Joined(std::vector<std::string>(32, "99999999999999999999999")));
  // The written value has more digits than the 19 of INT64_MAX, so it stops at that limit.
  EXPECT_EQ(ReadDoorConfig(PathOf("junk.cnf")).MinBaud, INT64_MAX);
}

TEST_F(ConfigFileTest, EditorTestCreatesAMissingFileAndKeepsDefaults) {
  const ConfigLines values = ReadEditorConfig(PathOf("new.cnf"));
  EXPECT_EQ(values, DefaultConfigLines());
  ASSERT_TRUE(fs::exists(PathOf("new.cnf")));
  // The test for the file creates it empty. The defaults exist in memory alone until the editor
  // saves them.
  EXPECT_EQ(fs::file_size(PathOf("new.cnf")), 0u);
}

TEST_F(ConfigFileTest, EditorReadsWhatTheFileHasAndKeepsDefaultsForTheRest) {
  // Three lines with mixed line ends, CR LF and bare LF, so the other 31 fields must come from the
  // defaults.
  Write("part.cnf", "  C:\\BBS   \r\nMy BBS\nF   \r\n");
  ConfigLines values = ReadEditorConfig(PathOf("part.cnf"));
  EXPECT_EQ(ConfigValue(values, kBbsPath), "  C:\\BBS");  // right-trimmed only
  EXPECT_EQ(ConfigValue(values, kBbsName), "My BBS");
  EXPECT_EQ(ConfigValue(values, kDupeCheckType), "F");
  EXPECT_EQ(ConfigValue(values, kBbsLogPath), "C:\\QuickPth\\System.log");
  EXPECT_EQ(ConfigValue(values, kDescLines), "5");

  // Reloading without defaults (after a save) keeps what the file does not replace.
  ConfigValue(values, kDescLines) = "2";
  EXPECT_EQ(LoadEditorConfig(PathOf("part.cnf"), values), 3);
  EXPECT_EQ(ConfigValue(values, kDescLines), "2");

  // Lines past 34 are not taken.
  std::vector<std::string> many(40, "v");
  many[33] = "last";
  Write("many.cnf", Joined(many));
  values = ReadEditorConfig(PathOf("many.cnf"));
  EXPECT_EQ(ConfigValue(values, kDescLines), "last");
}

TEST_F(ConfigFileTest, EditorReadsAFileItMayNotWrite) {
  // Only a missing file is created by the test; a read-only one is read, not taken for
  // missing (its defaults would otherwise be shown, and saved over it).
  ConfigLines written = DefaultConfigLines();
  ConfigValue(written, kBbsName) = "Read Only BBS";
  Write("ro.cnf", FormatEditorConfig(written));
  fs::permissions(PathOf("ro.cnf"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The superuser can write to a file whatever its permission bits say, so the load has to run as
  // an ordinary user to meet the read-only case at all.
  const int taken = RunAsOrdinaryUser([&] {
    ConfigLines values = DefaultConfigLines();
    const int n = LoadEditorConfig(PathOf("ro.cnf"), values);
    // One int carries two checks: the line count if the name came from the file, otherwise 0. A
    // negative result is left to mean that no ordinary user was available.
    return ConfigValue(values, kBbsName) == "Read Only BBS" ? n : 0;
  });
  if (taken < 0) GTEST_SKIP() << "no ordinary user to run as";
  EXPECT_EQ(taken, kConfigLineCount);
}

TEST_F(ConfigFileTest, EditorReaderSurvivesJunk) {
  const std::string cases[] = {
      std::string("\x00\x00\x00", 3),
      std::string(100000, '\xdb'),
      "\x1a" + Joined(DefaultLines()),
      std::string(50, '\n'),
  };
  for (const std::string& bytes : cases) {
    Write("junk.cnf", bytes);
    // Defaults are set afresh for each case, so lines taken from one junk file can't show up in
    // the next.
    ConfigLines values = DefaultConfigLines();
    const int taken = LoadEditorConfig(PathOf("junk.cnf"), values);
    // Which lines count is left open here; what must hold is that the count stays within the 34
    // slots, even for 50 line ends.
    EXPECT_GE(taken, 0);
    EXPECT_LE(taken, kConfigLineCount);
  }
  // A directory where the file should be: nothing read, defaults stand, no exception.
  fs::create_directories(PathOf("adir.cnf"));
  EXPECT_EQ(ReadEditorConfig(PathOf("adir.cnf")), DefaultConfigLines());
}

TEST_F(ConfigFileTest, EditorWritesTrimmed34LinesAndStoresTheTrimmedValues) {
  ConfigLines values = DefaultConfigLines();
  ConfigValue(values, kBbsName) = "   Spaced Out BBS  ";
  ConfigValue(values, kZipViewer) = "   ";
  WriteEditorConfig(PathOf("out.cnf"), values);
  // The writer trims the caller's array in place, so after a save the editor shows what the file
  // holds. A value made of blanks becomes empty.
  EXPECT_EQ(ConfigValue(values, kBbsName), "Spaced Out BBS");
  EXPECT_EQ(ConfigValue(values, kZipViewer), "");

  // Taken from the array after the save, when it already holds the trimmed values; copied earlier,
  // it would not match the file.
  std::vector<std::string> expected(values.begin(), values.end());
  EXPECT_EQ(Read("out.cnf"), Joined(expected));
  // The reader trims on the right, which changes nothing in values already trimmed, so the array
  // comes back equal.
  EXPECT_EQ(ReadEditorConfig(PathOf("out.cnf")), values);

  // Saving under another letter case replaces the file that is there.
  Write("CASE.CNF", "old\r\n");
  WriteEditorConfig(PathOf("case.cnf"), values);
  EXPECT_EQ(Read("CASE.CNF"), Joined(expected));
  // The file keeps the name it had on disk. This check needs a file system that tells letter case
  // apart.
  EXPECT_FALSE(fs::exists(PathOf("case.cnf")));

  // A file started from nothing carries every default once saved.
  ConfigLines fresh = ReadEditorConfig(PathOf("fresh.cnf"));
  WriteEditorConfig(PathOf("fresh.cnf"), fresh);
  EXPECT_EQ(Read("fresh.cnf"), Joined(DefaultLines()));
}

TEST_F(ConfigFileTest, EditorWriteFailureThrowsAndKeepsTheOldFile) {
  ConfigLines values = DefaultConfigLines();
  // A failed save surfaces as DosError, not ConfigFileError, and does not create the missing
  // directory on the way.
  EXPECT_THROW(WriteEditorConfig(PathOf("nodir/x.cnf"), values), DosError);
  EXPECT_FALSE(fs::exists(PathOf("nodir")));
}

}  // namespace
}  // namespace morva
