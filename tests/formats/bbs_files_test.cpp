/*
 * Checks reading and decoding of the text drop file and the binary user record of a bulletin
 * board, and the text forms of dates and log lines. Reading and decoding are separate steps: a
 * reader returns raw lines or a raw image, and a decoder turns these into values, so decoding is
 * tested on data built in memory. For the user record the path also runs backwards: changed fields
 * are stored into the image that was read, which is then written over the start of the file.
 */
#include "formats/bbs_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

class BbsFilesTest : public testing::TempDirTest {};

const char* const kDropFile[] = {
    "Dragon's Lair BBS",
    "SYSOP",
    "FIRST",
    "COM2",
    "19200 BAUD,N,8,1",
    " 0",
    "JOHN",
    "DOE",
    "Here",
    "1 ",
    "50",
    "45",
};

// Ends each line with eol, the last one included, and starts again at the first sample line after
// twelve.
std::string DropFileText(int lines, const char* eol = "\r\n") {
  std::string out;
  for (int i = 0; i < lines; ++i) out += std::string(kDropFile[i % 12]) + eol;
  return out;
}

DropFileLines SampleLines() {
  DropFileLines lines;
  for (int i = 0; i < kDropFileLines; ++i) lines[i] = kDropFile[i];
  return lines;
}

TEST_F(BbsFilesTest, DropFileLinesAreKeptExactlyAsRead) {
  // The name is written in capitals and read in small letters, so the reader has to find the file
  // whatever its case. The two extra lines must not disturb the first twelve.
  Write("DORINFO1.DEF", DropFileText(12) + "line 13\r\nline 14\r\n");
  const DropFileLines lines = ReadDropFile(PathOf("dorinfo1.def"));
  EXPECT_EQ(lines[0], "Dragon's Lair BBS");
  EXPECT_EQ(lines[5], " 0");
  EXPECT_EQ(lines[9], "1 ");  // the trailing blank stays
  EXPECT_EQ(lines[11], "45");

  // Eleven ended lines plus an unended "45" make twelve: text after the last line end counts as a
  // line of its own.
  Write("lf.def", DropFileText(11, "\n") + "45");  // lone LFs, no final line end
  EXPECT_EQ(ReadDropFile(PathOf("lf.def"))[11], "45");
}

TEST_F(BbsFilesTest, DropFileErrorsTellMissingFromShort) {
  // A file that exists but holds fewer than twelve lines is kShort, even when empty. The Ctrl-Z
  // case has 17 line ends in all, yet is short because the text stops at the 0x1A after the fifth.
  struct Case {
    const char* what;
    bool create;
    std::string bytes;
    DropFileError::Kind kind;
  } cases[] = {
      {"missing", false, "", DropFileError::Kind::kMissing},
      {"empty", true, "", DropFileError::Kind::kShort},
      {"11 lines", true, DropFileText(11), DropFileError::Kind::kShort},
      {"Ctrl-Z after 5 lines", true, DropFileText(5) + "\x1a" + DropFileText(12),
       DropFileError::Kind::kShort},
      {"binary without line ends", true, std::string(5000, '\x01'), DropFileError::Kind::kShort},
  };
  for (const Case& c : cases) {
    // Clears the previous case's file; otherwise a case with create unset would find one.
    fs::remove(PathOf("d.def"));
    if (c.create) Write("d.def", c.bytes);
    try {
      ReadDropFile(PathOf("d.def"));
      ADD_FAILURE() << c.what << " accepted";
    } catch (const DropFileError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what;
    }
    EXPECT_EQ(fs::exists(PathOf("d.def")), c.create) << c.what;  // reading never creates it
  }
  // Junk lines that are lines still count.
  Write("junk.def", std::string("\x00\xff\r\n", 4) + std::string(11, '\n'));
  // One junk line and eleven empty ones make exactly twelve. The explicit lengths 4 and 2 keep the
  // NUL byte, at which a plain literal would end.
  EXPECT_EQ(ReadDropFile(PathOf("junk.def"))[0], std::string("\x00\xff", 2));
}

TEST(DropFileDecodeTest, DerivesTheSessionValues) {
  const DropFileValues v = DecodeDropFile(SampleLines());
  EXPECT_EQ(v.DorinfoBbsName, "Dragon's Lair BBS");
  EXPECT_EQ(v.ComPort, 1);
  EXPECT_EQ(v.ConnectBaud, 19200);
  EXPECT_EQ(v.CallerName, "JOHN DOE");
  EXPECT_EQ(v.GraphicsMode, "1 ");
  EXPECT_EQ(v.SecurityLevel, 50);
  EXPECT_EQ(v.TimeAllowed, 45);
}

TEST(DropFileDecodeTest, LineRules) {
  // The port is the digit after COM less one, so COM2 gives 1. COM0 gives 0 rather than -1, COM10
  // gives 0 rather than 9, and text without a usable digit gives 0 too, the same value as COM1.
  struct PortCase {
    const char* line;
    int64_t port;
  } ports[] = {{"COM0", 0},  {"COM1", 0}, {"COM2", 1}, {"COM4", 3},
               {"COM10", 0}, {"CO", 0},   {"", 0},     {"COMx", 0}};
  for (const PortCase& c : ports) {
    DropFileLines lines = SampleLines();
    lines[3] = c.line;
    EXPECT_EQ(DecodeDropFile(lines).ComPort, c.port) << c.line;
  }

  // The rate is what stands before the first blank. In " 2400" nothing stands there, so it is 0,
  // as it is for "x ". 99999999999 does not fit 32 bits and is held at INT32_MAX.
  struct RateCase {
    const char* line;
    int64_t baud;
  } rates[] = {{"0 BAUD", 0}, {"2400 BAUD,N,8,1", 2400},     {" 2400", 0}, {"38400 ", 38400},
               {"x ", 0},     {"99999999999 BPS", INT32_MAX}};
  for (const RateCase& c : rates) {
    DropFileLines lines = SampleLines();
    lines[4] = c.line;
    EXPECT_EQ(DecodeDropFile(lines).ConnectBaud, c.baud) << c.line;
  }
  // Without a blank there is no end to the rate, so even a plain "38400" is refused, whereas
  // "38400 " above is accepted.
  for (const char* bad : {"38400", "", "LOCAL"}) {
    DropFileLines lines = SampleLines();
    lines[4] = bad;
    try {
      DecodeDropFile(lines);
      ADD_FAILURE() << '"' << bad << "\" accepted";
    } catch (const DropFileError& e) {
      EXPECT_EQ(e.kind(), DropFileError::Kind::kMalformed);
      EXPECT_EQ(e.line(), 5);
    }
  }

  // An empty last name still yields a blank of its own after the joining one, hence two blanks
  // behind JOHN. A security level above 16 bits is held at 32767, and a time that is no number
  // becomes 0.
  DropFileLines lines = SampleLines();
  lines[7] = "";
  lines[10] = "99999";
  lines[11] = "junk";
  const DropFileValues v = DecodeDropFile(lines);
  EXPECT_EQ(v.CallerName, "JOHN  ");
  EXPECT_EQ(v.SecurityLevel, 32767);
  EXPECT_EQ(v.TimeAllowed, 0);
}

// A 700-byte user record file whose every byte differs from its neighbours.
std::string PatternImage(size_t length = 700) {
  std::string bytes(length, '\0');
  // Each byte is 7 more than the one before, modulo 256: 3, 10, 17 and so on. A field read or
  // written one byte off therefore shows a different value.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

// Low byte first: -5 is 0xFFFB and is stored as FB, FF. The cast to unsigned makes the shift bring
// in zeros instead of copies of the sign.
void PutInt16(std::string& image, size_t offset, int16_t value) {
  image[offset] = static_cast<char>(static_cast<uint16_t>(value) & 0xFF);
  image[offset + 1] = static_cast<char>(static_cast<uint16_t>(value) >> 8);
}

TEST(UserRecordTest, DecodesTheFieldsAtTheirOffsets) {
  std::string image = PatternImage(644);
  image.replace(352, 8, "12-19-26");
  // The attribute is one byte at 360 and the four flag bytes follow at 361 to 364, one each for
  // the letters A to D.
  image[360] = 0x20;
  image[361] = 0x01;
  image[362] = 0x00;
  image[363] = static_cast<char>(0x80);
  image[364] = 0x02;
  PutInt16(image, 377, 11);
  PutInt16(image, 379, 22);
  PutInt16(image, 381, 333);
  PutInt16(image, 383, 444);
  PutInt16(image, 385, -5);
  PutInt16(image, 387, 60);
  PutInt16(image, 435, 90);
  PutInt16(image, 451, 1024);
  const UserRecordFields f = DecodeUserRecord(image);
  EXPECT_EQ(f.UserLastDate, "12-19-26");
  EXPECT_EQ(f.UserAttrib, 0x20);
  EXPECT_EQ(f.UserFlags, (std::array<uint8_t, 4>{0x01, 0x00, 0x80, 0x02}));
  EXPECT_EQ(f.UserUploads, 11);
  EXPECT_EQ(f.UserDownloads, 22);
  EXPECT_EQ(f.UserUpK, 333);
  EXPECT_EQ(f.UserDownK, 444);
  EXPECT_EQ(f.UserTodayK, -5);
  EXPECT_EQ(f.UserElapsed, 60);
  EXPECT_EQ(f.UserTimeLimit, 90);
  EXPECT_EQ(f.UserDownloadLimit, 1024);
  // D2 is bit 1 of the fourth byte, 0x02, and C8 is bit 7 of the third, 0x80. D1 is false because
  // 0x02 leaves bit 0 clear.
  EXPECT_TRUE(HasUserFlag(f.UserFlags, "D2"));
  EXPECT_TRUE(HasUserFlag(f.UserFlags, "C8"));
  EXPECT_TRUE(HasUserFlag(f.UserFlags, "A1"));
  EXPECT_FALSE(HasUserFlag(f.UserFlags, "D1"));
  EXPECT_FALSE(HasUserFlag(f.UserFlags, "B1"));

  // A short image reads as zeros where bytes are missing.
  const UserRecordFields none = DecodeUserRecord("");
  EXPECT_EQ(none.UserLastDate, std::string(8, '\0'));
  EXPECT_EQ(none.UserDownloadLimit, 0);
}

TEST(UserRecordTest, StoresExactlyTheEightFieldsAndClamps) {
  const std::string original = PatternImage(644);
  std::string image = original;
  UserRecordFields f = DecodeUserRecord(image);
  // The fields are wider than the 16 bits kept in the image, so storing has to clamp: -40000
  // becomes -32768, not the 25536 that cutting off the high bits would give. 32767 and -32768 are
  // the limits themselves and must pass unchanged.
  f.UserElapsed = -40000;
  f.UserTimeLimit = 40000;
  f.UserDownloads = 7;
  f.UserUploads = 8;
  f.UserDownK = 32767;
  f.UserUpK = -32768;
  f.UserTodayK = 100000;
  f.UserLastDate = "12-20-26";
  f.UserAttrib = 0;            // read only: not stored
  f.UserFlags = {0, 0, 0, 0};  // read only: not stored
  f.UserDownloadLimit = 1;     // read only: not stored
  StoreUserRecordFields(f, image);
  ASSERT_EQ(image.size(), 644u);

  const UserRecordFields back = DecodeUserRecord(image);
  EXPECT_EQ(back.UserElapsed, -32768);
  EXPECT_EQ(back.UserTimeLimit, 32767);
  EXPECT_EQ(back.UserDownloads, 7);
  EXPECT_EQ(back.UserUploads, 8);
  EXPECT_EQ(back.UserDownK, 32767);
  EXPECT_EQ(back.UserUpK, -32768);
  EXPECT_EQ(back.UserTodayK, 32767);
  EXPECT_EQ(back.UserLastDate, "12-20-26");

  // The 22 bytes that storing may change: the date at 352 to 359, six 16-bit numbers at 377 to
  // 388, and the time limit at 435 and 436. A new stored field needs its range added here.
  auto stored = [](size_t i) {
    return (i >= 352 && i < 360) || (i >= 377 && i < 389) || (i >= 435 && i < 437);
  };
  for (size_t i = 0; i < image.size(); ++i) {
    if (!stored(i)) {
      EXPECT_EQ(image[i], original[i]) << "byte " << i;
    }
  }

  // A short date is padded with blanks, a long one cut.
  f.UserLastDate = "1-2-3";
  StoreUserRecordFields(f, image);
  EXPECT_EQ(image.substr(352, 8), "1-2-3   ");
  f.UserLastDate = "12-20-2026";
  StoreUserRecordFields(f, image);
  EXPECT_EQ(image.substr(352, 8), "12-20-20");
  // Byte 360 is the attribute, right behind the date; a ten-character date must not run into it.
  EXPECT_EQ(image[360], original[360]);
}

TEST_F(BbsFilesTest, UserRecordRoundTripLeavesTheRestOfTheFileAlone) {
  const std::string original = PatternImage(700);
  Write("EXITINFO.BBS", original);
  EXPECT_EQ(UserRecordPath("C:\\QuickPth\\"), "C:\\QuickPth\\exitinfo.bbs");

  std::string image = ReadUserRecordImage(PathOf("exitinfo.bbs"));
  // Only the first 644 bytes are read as the image; the 56 behind them belong to the file and have
  // to survive the write.
  ASSERT_EQ(image, original.substr(0, 644));
  UserRecordFields f = DecodeUserRecord(image);
  // The pattern puts 0x60 and 0x67 at offset 379, which is 26464. Adding 3 stays below 32767, so
  // no clamping hides the change.
  f.UserDownloads += 3;
  StoreUserRecordFields(f, image);
  WriteUserRecordImage(PathOf("exitinfo.bbs"), image);

  const std::string after = Read("EXITINFO.BBS");
  ASSERT_EQ(after.size(), 700u);
  EXPECT_EQ(after.substr(0, 644), image);
  EXPECT_EQ(after.substr(644), original.substr(644));
  EXPECT_EQ(after[351], original[351]);  // the byte before the date is not written
  EXPECT_EQ(DecodeUserRecord(after).UserDownloads, DecodeUserRecord(original).UserDownloads + 3);
}

TEST_F(BbsFilesTest, UserRecordErrors) {
  // 643 bytes is one less than a full record, and the 644 accepted at the end of the test marks
  // the other side of that limit.
  struct Case {
    const char* what;
    bool create;
    size_t length;
    UserRecordError::Kind kind;
  } cases[] = {
      {"missing", false, 0, UserRecordError::Kind::kMissing},
      {"empty", true, 0, UserRecordError::Kind::kShort},
      {"643 bytes", true, 643, UserRecordError::Kind::kShort},
  };
  for (const Case& c : cases) {
    fs::remove(PathOf("exitinfo.bbs"));
    if (c.create) Write("exitinfo.bbs", PatternImage(c.length));
    try {
      ReadUserRecordImage(PathOf("exitinfo.bbs"));
      ADD_FAILURE() << c.what << " accepted";
    } catch (const UserRecordError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what;
    }
  }
  fs::remove(PathOf("exitinfo.bbs"));
  EXPECT_THROW(ReadUserRecordImage(PathOf("exitinfo.bbs")), UserRecordError);
  EXPECT_FALSE(fs::exists(PathOf("exitinfo.bbs")));  // reading never creates it
  Write("exitinfo.bbs", PatternImage(644));
  EXPECT_EQ(ReadUserRecordImage(PathOf("exitinfo.bbs")).size(), 644u);
}

TEST(UserRecordTest, LastDateWithSlashesIsTheSameDay) {
  // Slashes become dashes only in a full eight-character date with digits in the other places, so
  // that it can be compared with TodayText. Anything else comes back untouched, such as "1/2/03",
  // which is too short, or "12/20/2x", which has a letter.
  struct Case {
    const char* date;
    const char* asToday;
  } cases[] = {
      {"12-20-26", "12-20-26"},     {"12/20/26", "12-20-26"},
      {"01/02/03", "01-02-03"},     {"1/2/03", "1/2/03"},
      {"12/20/2026", "12/20/2026"}, {"12/20/2x", "12/20/2x"},
      {"12.20.26", "12.20.26"},     {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UserDateInTodayForm(c.date), c.asToday) << c.date;
  EXPECT_EQ(UserDateInTodayForm(std::string(8, '\0')), std::string(8, '\0'));
}

TEST(UserFlagTest, FlagNamesSelectByteAndBit) {
  // The letter A to D gives the byte and the digit 1 to 8 the bit, counted from 0, so B5 is byte
  // 1, bit 4. Text after the digit is ignored, and small letters are refused.
  struct Case {
    const char* name;
    bool valid;
    int byteIndex;
    int bit;
  } cases[] = {
      {"A1", true, 0, 0},  {"D2", true, 3, 1},  {"D8", true, 3, 7},  {"B5x", true, 1, 4},
      {"E1", false, 0, 0}, {"A0", false, 0, 0}, {"A9", false, 0, 0}, {"a1", false, 0, 0},
      {"XX", false, 0, 0}, {"D", false, 0, 0},  {"", false, 0, 0},   {"1A", false, 0, 0},
  };
  for (const Case& c : cases) {
    int byteIndex = -1;
    int bit = -1;
    EXPECT_EQ(ParseUserFlag(c.name, byteIndex, bit), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(byteIndex, c.byteIndex) << c.name;
      EXPECT_EQ(bit, c.bit) << c.name;
    }
  }
  EXPECT_TRUE(HasUserFlag(uint8_t{0x02}, 1));
  EXPECT_FALSE(HasUserFlag(uint8_t{0x02}, 0));
  // With all bits set, false can only come from the range check: bits run from 0 to 7.
  EXPECT_FALSE(HasUserFlag(uint8_t{0xFF}, 8));
  EXPECT_FALSE(HasUserFlag(uint8_t{0xFF}, -1));
  // Likewise all flags are set here, so a name that cannot be parsed must answer false by itself.
  const std::array<uint8_t, 4> all{0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(HasUserFlag(all, "XX"));
  EXPECT_FALSE(HasUserFlag(all, ""));
  EXPECT_TRUE(HasUserFlag(all, "C3"));
}

TEST(DateTextTest, TodayLogDateAndTimes) {
  const DosDateTime when{2026, 12, 20, 14, 3, 27};
  EXPECT_EQ(TodayText(when), "12-20-26");
  EXPECT_EQ(LogDateText(when), "20-Dec-26");
  EXPECT_EQ(TimeHhMm(when), "14:03");
  EXPECT_EQ(TimeHhMmSs(when), "14:03:27");
  // Single digits and the year 2000 show that each part is padded to two places.
  const DosDateTime early{2000, 1, 5, 0, 0, 9};
  EXPECT_EQ(TodayText(early), "01-05-00");
  EXPECT_EQ(LogDateText(early), "05-Jan-00");
  EXPECT_EQ(TimeHhMmSs(early), "00:00:09");
  const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(LogDateText(DosDateTime{1999, m, 9, 0, 0, 0}),
              std::string("09-") + months[m - 1] + "-99");
  }
}

TEST(SystemLogTest, LineStylesPerBbsType) {
  // The QuickBBS style begins with the date passed in and shows minutes; the RemoteAccess style
  // drops the date, shows seconds, and adds the node number in two digits to the logoff line.
  const DosDateTime now{2026, 12, 20, 14, 3, 27};
  EXPECT_EQ(SystemLogLineStart(BbsType::kQuickBbs, "20-Dec-26", now), "20-Dec-26 14:03");
  EXPECT_EQ(SystemLogLineStart(BbsType::kRemoteAccess, "20-Dec-26", now), "> 14:03:27");
  EXPECT_EQ(LogoffLogLine(BbsType::kQuickBbs, "20-Dec-26", now, 1),
            "20-Dec-26 14:03  Normal Loggoff from Morva");
  EXPECT_EQ(LogoffLogLine(BbsType::kRemoteAccess, "20-Dec-26", now, 1),
            "> 14:03:27  RA01  Normal Loggoff from Morva");
  EXPECT_EQ(LogoffLogLine(BbsType::kRemoteAccess, "20-Dec-26", now, 3),
            "> 14:03:27  RA03  Normal Loggoff from Morva");
}

TEST_F(BbsFilesTest, SystemLogLinesAreAppended) {
  AppendSystemLogLine(PathOf("System.log"), "first");
  // Stands for the board adding its own line between two appends. The second append has to go
  // behind it, so no earlier end of file may be reused.
  Write("System.log", Read("System.log") + "bbs line\r\n");
  AppendSystemLogLine(PathOf("SYSTEM.LOG"), "second");
  EXPECT_EQ(Read("System.log"), "first\r\nbbs line\r\nsecond\r\n");
  // The capital spelling has to find the existing System.log; a second file under the other name
  // would split the log.
  EXPECT_FALSE(fs::exists(PathOf("SYSTEM.LOG")));
}

}  // namespace
}  // namespace morva
