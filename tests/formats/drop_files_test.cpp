/*
 * Checks how the files a BBS host leaves for a door become DropFileValues. The file name alone
 * picks one of three kinds, the text is cut into lines, and the decoder for that kind reads fixed
 * line numbers. Values a kind does not carry stay empty optionals, so a caller can tell "not
 * given" from 0. DOOR.SYS and DOOR32.SYS are checked strictly, DORINFO loosely, and a refusal is a
 * DropFileError with the file name and a 1-based line number. The helpers alter a good sample in
 * one place, so that a failing case has one cause.
 */
#include "formats/drop_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/drive_map.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

// A 52-line DOOR.SYS as a host writes it for a remote caller on node 3.
std::vector<std::string> DoorSysLines() {
  std::vector<std::string> lines = {
      "COM1:",    "38400",    "8",        "3",           "38400",      "Y",
      "N",        "Y",        "Y",        "Jane Caller", "Leeds",      "555-0100",
      "555-0101", "",         "55",       "14",          "12/19/26",   "5400",
      "90",       "GR",       "24",       "N",           "",           "",
      "01/01/99", "7",        "Z",        "4",           "12",         "300",
      "1000",     "01/01/70", "/srv/bbs", "/srv/bbs",    "Sysop Name", "Janey",
      "00:00",    "Y",        "N",        "Y",           "7",          "0",
      "12/19/26", "14:03",    "10:00",    "9999",        "2",          "450",
      "1700",     "",         "0",        "12",
  };
  return lines;
}

// An 11-line DOOR32.SYS for a telnet caller on node 10.
std::vector<std::string> Door32SysLines() {
  return {"2", "7", "115200", "Dragon's Lair", "42", "Jane Caller", "Janey", "55", "90", "1", "10"};
}

// The number is the 1-based line number used in the error reports, so 1 is the smallest valid
// value and the list's size the largest. The list is taken by value, which lets calls be nested to
// change two lines.
std::vector<std::string> With(std::vector<std::string> lines, int number, std::string text) {
  lines[static_cast<size_t>(number) - 1] = std::move(text);
  return lines;
}

// Makes a file that breaks off early. The count must not be larger than the list, since the end
// iterator is not checked.
std::vector<std::string> FirstLines(const std::vector<std::string>& lines, size_t count) {
  return std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(count));
}

// The line end is a parameter so that the same sample can be written as a DOS text or with bare
// LF, as a Unix host would.
std::string TextOf(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The error a decode throws; fails the test when it throws none.
DropFileError ErrorOf(DropFileKind kind, const std::vector<std::string>& lines) {
  try {
    // The name "DROP.FILE" matches none of the three kinds; the kind is passed separately. The
    // error text is later searched for this name.
    DecodeDropFileLines(kind, lines, "DROP.FILE");
  } catch (const DropFileError& e) {
    // Returned as a copy, so its text and line number outlive the handler.
    return e;
  }
  ADD_FAILURE() << "accepted";
  // Lets the caller carry on after the failure is recorded. Line -1 matches no expected line, so
  // the comparisons that follow fail as well.
  return DropFileError(DropFileError::Kind::kMissing, "", -1);
}

// The last part of the path decides, after a backslash, a slash or a drive colon, and letter case
// is ignored. It must match in full: "XDOOR.SYS" and "DORINFO1.DEFX" are refused. Between DORINFO
// and .DEF there may be a digit, a letter, two digits or nothing. A directory named door.sys has
// no say.
TEST(DropFileKindTest, ToldByTheNameAlone) {
  struct Case {
    const char* path;
    std::optional<DropFileKind> kind;
  } cases[] = {
      {"DOOR32.SYS", DropFileKind::kDoor32Sys},
      {"door32.sys", DropFileKind::kDoor32Sys},
      {"C:\\BBS\\NODE1\\Door.Sys", DropFileKind::kDoorSys},
      {"/srv/bbs/node1/door.sys", DropFileKind::kDoorSys},
      {"D:DOOR.SYS", DropFileKind::kDoorSys},
      {"DORINFO1.DEF", DropFileKind::kDorinfo},
      {"/sbbs/node10/DORINFOA.DEF", DropFileKind::kDorinfo},
      {"dorinfo12.def", DropFileKind::kDorinfo},
      {"DORINFO.DEF", DropFileKind::kDorinfo},
      {"/srv/door.sys/DORINFO1.DEF", DropFileKind::kDorinfo},
      {"/srv/DORINFO1.DEF/door.txt", std::nullopt},
      {"DOOR.SYS.BAK", std::nullopt},
      {"XDOOR.SYS", std::nullopt},
      {"DORINFO1.DEFX", std::nullopt},
      {"DORINF1.DEF", std::nullopt},
      {"EXITINFO.BBS", std::nullopt},
      {"", std::nullopt},
      {"C:\\BBS\\", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DropFileKindFromName(c.path), c.kind) << c.path;
}

TEST(DropFileTextTest, LinesEndWithCrLfOrLfAndTheTextAtCtrlZ) {
  using Lines = std::vector<std::string>;
  // The last piece counts as a line even with no line end after it.
  EXPECT_EQ(DropFileTextLines("a\r\nb\nc"), (Lines{"a", "b", "c"}));
  // A line end closes a line and does not open another: two of them give "a" and one empty line,
  // not a third.
  EXPECT_EQ(DropFileTextLines("a\r\n\r\n"), (Lines{"a", ""}));
  // The text before the Ctrl-Z is kept as a line although no line end follows it; "c" comes after
  // the mark and is dropped.
  EXPECT_EQ(DropFileTextLines("a\r\nb\x1a\r\nc\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(DropFileTextLines("a\rb\r"), (Lines{"a\rb"}));  // a lone CR ends no line
  // An empty text gives no lines at all, which is how an empty file comes to be reported as short.
  EXPECT_EQ(DropFileTextLines(""), Lines{});
}

TEST(DoorSysTest, TakesTheCallerAndTheCounters) {
  const DropFileValues v = DecodeDoorSys(DoorSysLines(), "DOOR.SYS");
  EXPECT_EQ(v.Kind, DropFileKind::kDoorSys);
  // Ports count from 0 here while the file counts from 1, so "COM1:" becomes 0.
  EXPECT_EQ(v.ComPort, 0);
  EXPECT_EQ(v.ConnectBaud, 38400);
  EXPECT_EQ(v.NodeNumber, 3);
  EXPECT_EQ(v.CallerName, "Jane Caller");
  EXPECT_EQ(v.SecurityLevel, 55);
  EXPECT_EQ(v.TimeAllowed, 90);
  EXPECT_EQ(v.GraphicsMode, "1");
  EXPECT_EQ(v.UserUploads, 4);
  EXPECT_EQ(v.UserDownloads, 12);
  EXPECT_EQ(v.UserTodayK, 300);
  EXPECT_EQ(v.UserDownloadLimit, 1000);
  EXPECT_EQ(v.UserUpK, 450);
  EXPECT_EQ(v.UserDownK, 1700);
  EXPECT_EQ(v.DorinfoBbsName, "");
  // Comm type and handle come from DOOR32.SYS, so for this kind they stay empty.
  EXPECT_FALSE(v.Comm.has_value());
  EXPECT_FALSE(v.CommHandle.has_value());

  // The original 31-line form has no kilobytes up and down.
  const DropFileValues shortForm = DecodeDoorSys(FirstLines(DoorSysLines(), 31), "DOOR.SYS");
  EXPECT_EQ(shortForm.UserDownloadLimit, 1000);
  EXPECT_FALSE(shortForm.UserUpK.has_value());
  EXPECT_FALSE(shortForm.UserDownK.has_value());
}

TEST(DoorSysTest, PortRateAndGraphics) {
  // The port is the number after COM less one: "COM10:" gives 9. COM0: also gives 0, the same as
  // COM1:, and is told apart by its rate of 0, which holds even when the file says 19200. Lower
  // case, a missing colon and blanks around the rate are accepted.
  struct Case {
    const char* port;
    const char* rate;
    int64_t comPort;
    int64_t baud;
  } lines[] = {
      {"COM0:", "0", 0, 0},       {"COM0:", "19200", 0, 0},  // COM0: is a local session
      {"COM2:", "2400", 1, 2400}, {"com4", " 9600 ", 3, 9600}, {"COM10:", "57600", 9, 57600},
  };
  for (const Case& c : lines) {
    // The decoder is chosen by the call, so the name "D" need not look like a DOOR.SYS.
    const DropFileValues v = DecodeDoorSys(With(With(DoorSysLines(), 1, c.port), 2, c.rate), "D");
    EXPECT_EQ(v.ComPort, c.comPort) << c.port;
    EXPECT_EQ(v.ConnectBaud, c.baud) << c.port << " " << c.rate;
  }
  // RIP counts as graphics, "NG" and "7E" as plain text. The value is compared without regard to
  // case or outer blanks, as "gr " shows.
  struct Graphics {
    const char* line;
    const char* mode;
  } graphics[] = {{"GR", "1"}, {"gr ", "1"}, {"RIP", "1"}, {"NG", "0"}, {"7E", "0"}};
  for (const Graphics& g : graphics) {
    EXPECT_EQ(DecodeDoorSys(With(DoorSysLines(), 20, g.line), "D").GraphicsMode, g.mode) << g.line;
  }
}

TEST(Door32SysTest, TakesTheLineAndTheCaller) {
  const DropFileValues v = DecodeDoor32Sys(Door32SysLines(), "DOOR32.SYS");
  EXPECT_EQ(v.Kind, DropFileKind::kDoor32Sys);
  // Comparing an optional with a plain value also fails when the optional is empty, so no separate
  // check for presence is needed.
  EXPECT_EQ(v.Comm, CommType::kTelnet);
  EXPECT_EQ(v.CommHandle, 7);
  EXPECT_EQ(v.ConnectBaud, 115200);
  EXPECT_EQ(v.DorinfoBbsName, "Dragon's Lair");
  EXPECT_EQ(v.CallerName, "Jane Caller");
  EXPECT_EQ(v.SecurityLevel, 55);
  EXPECT_EQ(v.TimeAllowed, 90);
  EXPECT_EQ(v.GraphicsMode, "1");
  EXPECT_EQ(v.NodeNumber, 10);
  // This kind names a handle instead of a COM port, so the port stays 0 even for a remote caller.
  EXPECT_EQ(v.ComPort, 0);
  // The file has no transfer counters, and empty says so where 0 would claim that nothing was used
  // today.
  EXPECT_FALSE(v.UserTodayK.has_value());
  EXPECT_FALSE(v.UserDownloadLimit.has_value());

  // Comm type 0 is a local session, whatever rate the host wrote.
  const DropFileValues local = DecodeDoor32Sys(With(Door32SysLines(), 1, "0"), "D");
  EXPECT_EQ(local.Comm, CommType::kLocal);
  EXPECT_EQ(local.ConnectBaud, 0);
  EXPECT_EQ(DecodeDoor32Sys(With(Door32SysLines(), 1, "1"), "D").Comm, CommType::kSerial);
  for (const char* plain : {"0", " 0 "}) {
    EXPECT_EQ(DecodeDoor32Sys(With(Door32SysLines(), 10, plain), "D").GraphicsMode, "0");
  }
  // Emulation numbers other than 0 all give "1" in these cases: the value tells plain text from
  // graphics and does not keep which emulation it was.
  for (const char* ansi : {"1", "2", "5"}) {
    EXPECT_EQ(DecodeDoor32Sys(With(Door32SysLines(), 10, ansi), "D").GraphicsMode, "1");
  }
  // Blanks around a name are no part of it.
  EXPECT_EQ(DecodeDoor32Sys(With(Door32SysLines(), 6, "  Jane Caller  "), "D").CallerName,
            "Jane Caller");
}

TEST(DropFileErrorTest, NamesTheFileAndTheLine) {
  const std::string huge(100000, 'x');
  // The length 11 is given because the literal holds a NUL after "Jane"; without it the string
  // would stop at four characters and be a valid name.
  const std::string binary("Jane\0Caller", 11);
  struct Case {
    const char* what;
    DropFileKind kind;
    std::vector<std::string> lines;
    // Tells a file that ends too early from one whose line can't be used. Several cases sit just
    // past a limit: node 0 and node 256 around the range 1 to 255, and 2147483648, one more than a
    // signed 32-bit number holds. A rate of 0 is malformed here because the port is COM1:, while
    // COM0: would allow it.
    DropFileError::Kind error;
    // For a malformed value this is the line that holds it. For a short file it is the last line
    // the kind requires, not the last one present: an empty DOOR.SYS reports 31, a DOOR32.SYS 11
    // and a DORINFO 12.
    int line;
  } cases[] = {
      {"empty DOOR.SYS", DropFileKind::kDoorSys, {}, DropFileError::Kind::kShort, 31},
      {"DOOR.SYS of 30 lines", DropFileKind::kDoorSys, FirstLines(DoorSysLines(), 30),
       DropFileError::Kind::kShort, 31},
      {"DOOR.SYS port", DropFileKind::kDoorSys, With(DoorSysLines(), 1, "LOCAL"),
       DropFileError::Kind::kMalformed, 1},
      {"DOOR.SYS port -1", DropFileKind::kDoorSys, With(DoorSysLines(), 1, "COM-1:"),
       DropFileError::Kind::kMalformed, 1},
      {"DOOR.SYS rate 0 on a line", DropFileKind::kDoorSys, With(DoorSysLines(), 2, "0"),
       DropFileError::Kind::kMalformed, 2},
      {"DOOR.SYS node 0", DropFileKind::kDoorSys, With(DoorSysLines(), 4, "0"),
       DropFileError::Kind::kMalformed, 4},
      {"DOOR.SYS node 256", DropFileKind::kDoorSys, With(DoorSysLines(), 4, "256"),
       DropFileError::Kind::kMalformed, 4},
      {"DOOR.SYS empty name", DropFileKind::kDoorSys, With(DoorSysLines(), 10, "   "),
       DropFileError::Kind::kMalformed, 10},
      {"DOOR.SYS huge name", DropFileKind::kDoorSys, With(DoorSysLines(), 10, huge),
       DropFileError::Kind::kMalformed, 10},
      {"DOOR.SYS name with NUL", DropFileKind::kDoorSys, With(DoorSysLines(), 10, binary),
       DropFileError::Kind::kMalformed, 10},
      {"DOOR.SYS name with ESC", DropFileKind::kDoorSys, With(DoorSysLines(), 10, "J\x1b[2J"),
       DropFileError::Kind::kMalformed, 10},
      {"DOOR.SYS security 40000", DropFileKind::kDoorSys, With(DoorSysLines(), 15, "40000"),
       DropFileError::Kind::kMalformed, 15},
      {"DOOR.SYS minutes 12.5", DropFileKind::kDoorSys, With(DoorSysLines(), 19, "12.5"),
       DropFileError::Kind::kMalformed, 19},
      {"DOOR.SYS graphics", DropFileKind::kDoorSys, With(DoorSysLines(), 20, "ANSI"),
       DropFileError::Kind::kMalformed, 20},
      {"DOOR.SYS uploads -1", DropFileKind::kDoorSys, With(DoorSysLines(), 28, "-1"),
       DropFileError::Kind::kMalformed, 28},
      {"DOOR.SYS today 2^31", DropFileKind::kDoorSys, With(DoorSysLines(), 30, "2147483648"),
       DropFileError::Kind::kMalformed, 30},
      {"DOOR.SYS limit of 40 digits", DropFileKind::kDoorSys,
       With(DoorSysLines(), 31, std::string(40, '9')), DropFileError::Kind::kMalformed, 31},
      {"DOOR.SYS KB down", DropFileKind::kDoorSys, With(DoorSysLines(), 49, "lots"),
       DropFileError::Kind::kMalformed, 49},
      {"DOOR32.SYS of 10 lines", DropFileKind::kDoor32Sys, FirstLines(Door32SysLines(), 10),
       DropFileError::Kind::kShort, 11},
      {"DOOR32.SYS comm type 3", DropFileKind::kDoor32Sys, With(Door32SysLines(), 1, "3"),
       DropFileError::Kind::kMalformed, 1},
      {"DOOR32.SYS handle", DropFileKind::kDoor32Sys, With(Door32SysLines(), 2, "-7"),
       DropFileError::Kind::kMalformed, 2},
      {"DOOR32.SYS telnet at rate 0", DropFileKind::kDoor32Sys, With(Door32SysLines(), 3, "0"),
       DropFileError::Kind::kMalformed, 3},
      {"DOOR32.SYS BBS name", DropFileKind::kDoor32Sys, With(Door32SysLines(), 4, ""),
       DropFileError::Kind::kMalformed, 4},
      {"DOOR32.SYS name", DropFileKind::kDoor32Sys, With(Door32SysLines(), 6, "\x01\x02"),
       DropFileError::Kind::kMalformed, 6},
      {"DOOR32.SYS security", DropFileKind::kDoor32Sys, With(Door32SysLines(), 8, ""),
       DropFileError::Kind::kMalformed, 8},
      {"DOOR32.SYS minutes", DropFileKind::kDoor32Sys, With(Door32SysLines(), 9, "9e9"),
       DropFileError::Kind::kMalformed, 9},
      {"DOOR32.SYS emulation", DropFileKind::kDoor32Sys, With(Door32SysLines(), 10, "ANSI"),
       DropFileError::Kind::kMalformed, 10},
      {"DOOR32.SYS node", DropFileKind::kDoor32Sys, With(Door32SysLines(), 11, "0"),
       DropFileError::Kind::kMalformed, 11},
      {"DORINFO of 11 lines", DropFileKind::kDorinfo, FirstLines(DoorSysLines(), 11),
       DropFileError::Kind::kShort, 12},
      {"DORINFO line 5", DropFileKind::kDorinfo, With(FirstLines(DoorSysLines(), 12), 5, "FAST"),
       DropFileError::Kind::kMalformed, 5},
  };
  for (const Case& c : cases) {
    const DropFileError e = ErrorOf(c.kind, c.lines);
    EXPECT_EQ(e.kind(), c.error) << c.what;
    EXPECT_EQ(e.line(), c.line) << c.what;
    const std::string text = e.what();
    EXPECT_NE(text.find("DROP.FILE"), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find("line " + std::to_string(c.line)), std::string::npos)
        << c.what << ": " << text;
    EXPECT_LT(text.size(), 300u) << c.what;  // a huge line is not repeated whole
    // The bad bytes from the file, such as NUL or ESC, must not reach the message, as they could
    // disturb a terminal. The cast matters because a plain char may be signed, and a byte above
    // 127 would then compare as negative.
    for (char ch : text) EXPECT_GE(static_cast<unsigned char>(ch), 32) << c.what;
  }
}

TEST(DropFileErrorTest, DorinfoStaysAsLenientAsBefore) {
  // A DORINFO line is taken as the BBS wrote it: junk numbers read as 0, a long name stays.
  std::vector<std::string> lines = {
      "BBS", "S", "O", "COM1", "0 BAUD", "0",      std::string(300, 'J'),
      "",    "",  "1", "x",    "45",     "line 13"};
  const DropFileValues v = DecodeDropFileLines(DropFileKind::kDorinfo, lines, "DORINFO1.DEF");
  EXPECT_EQ(v.Kind, DropFileKind::kDorinfo);
  // All 300 characters stay and the blanks at the end are not trimmed, unlike the names in the
  // other two kinds.
  EXPECT_EQ(v.CallerName, std::string(300, 'J') + "  ");
  EXPECT_EQ(v.SecurityLevel, 0);
  EXPECT_EQ(v.ConnectBaud, 0);
  EXPECT_FALSE(v.NodeNumber.has_value());
  EXPECT_FALSE(v.UserTodayK.has_value());
}

// The cases fit one rule. With a blank in the line, the text before it is the rate: "19200
// BAUD,N,8,1" gives 19200 and " 2400" gives 0, as nothing stands before its blank. Without a blank
// the line must be digits alone. A rate too large for 32 bits stops at INT32_MAX.
TEST(DropFileErrorTest, DorinfoLineFiveMayBeTheRateAlone) {
  const std::vector<std::string> sample = {
      "BBS", "S", "O", "COM2", "19200 BAUD,N,8,1", "0", "JANE", "CALLER", "", "1", "10", "45"};
  struct Case {
    const char* line;
    int64_t baud;
  } rates[] = {
      {"19200 BAUD,N,8,1", 19200}, {"0 BAUD", 0}, {" 2400", 0}, {"57600", 57600}, {"0", 0},
      {"99999999999", INT32_MAX},
  };
  for (const Case& c : rates) {
    const DropFileValues v =
        DecodeDropFileLines(DropFileKind::kDorinfo, With(sample, 5, c.line), "DORINFO1.DEF");
    EXPECT_EQ(v.ConnectBaud, c.baud) << c.line;
    EXPECT_EQ(v.ComPort, 1) << c.line;
    EXPECT_EQ(v.CallerName, "JANE CALLER") << c.line;
  }
  // None of these holds a blank, so each must be a bare number, and a sign, a comma or a tab
  // spoils it. "38400,N,8,1" fails for that reason although "19200 BAUD,N,8,1" passes.
  for (const char* bad : {"", "LOCAL", "38400,N,8,1", "-5", "+9600", "57600\t"}) {
    const DropFileError e = ErrorOf(DropFileKind::kDorinfo, With(sample, 5, bad));
    EXPECT_EQ(e.kind(), DropFileError::Kind::kMalformed) << bad;
    EXPECT_EQ(e.line(), 5) << bad;
  }
}

class DropFileReadTest : public testing::TempDirTest {};

TEST_F(DropFileReadTest, ReadsEachKindByItsNameFromADosOrHostPath) {
  Write("node3/door.sys", TextOf(DoorSysLines()));
  // Written with bare LF and read back under a lower-case name, so this one file covers the other
  // line end and the search that ignores case.
  Write("node3/DOOR32.SYS", TextOf(Door32SysLines(), "\n"));
  Write("node3/DORINFOA.DEF",
        "BBS\r\nS\r\nO\r\nCOM1\r\n57600\r\n0\r\nJANE\r\nCALLER\r\nX\r\n1\r\n10\r\n60\r\n");

  EXPECT_EQ(ReadDropFileValues(PathOf("node3/DOOR.SYS")).NodeNumber, 3);
  EXPECT_EQ(ReadDropFileValues(PathOf("node3/door32.sys")).CommHandle, 7);
  const DropFileValues dorinfo = ReadDropFileValues(PathOf("node3/dorinfoa.def"));
  EXPECT_EQ(dorinfo.ConnectBaud, 57600);
  EXPECT_EQ(dorinfo.CallerName, "JANE CALLER");

  // The same file through a DOS drive.
  testing::MapDrive('Q', root_);
  // Q: stands for the test's directory, and NODE3 has to find "node3" on the disk.
  EXPECT_EQ(ReadDropFileValues("Q:\\NODE3\\DOOR.SYS").CallerName, "Jane Caller");
  // Takes the drive away again, since the directory behind it lasts no longer than this test.
  testing::UnmapDrives();
}

TEST_F(DropFileReadTest, FileErrors) {
  // Does for a path what ErrorOf does for a list of lines, so the errors of opening and sizing a
  // file are covered too.
  auto errorOf = [&](const std::string& path) {
    try {
      ReadDropFileValues(path);
    } catch (const DropFileError& e) {
      // The caught reference is returned by value, which gives both returns of the lambda the same
      // type, as its deduced result needs.
      return e;
    }
    ADD_FAILURE() << path << " accepted";
    return DropFileError(DropFileError::Kind::kMissing, "", -1);
  };
  EXPECT_EQ(errorOf(PathOf("DOOR32.SYS")).kind(), DropFileError::Kind::kMissing);
  EXPECT_FALSE(fs::exists(PathOf("DOOR32.SYS")));  // reading never creates it

  Write("CHAIN.TXT", TextOf(Door32SysLines()));
  // The content is a good DOOR32.SYS, but the name tells no kind, and the content is not used to
  // guess one.
  EXPECT_EQ(errorOf(PathOf("CHAIN.TXT")).kind(), DropFileError::Kind::kMalformed);

  // Larger than any drop file: refused without reading it as one.
  Write("DOOR.SYS", TextOf(DoorSysLines()) + std::string(kDropFileMaxBytes, 'x'));
  // The file starts with a complete, valid DOOR.SYS, so its size is the one reason left to refuse
  // it.
  const DropFileError large = errorOf(PathOf("DOOR.SYS"));
  EXPECT_EQ(large.kind(), DropFileError::Kind::kMalformed);
  EXPECT_NE(std::string(large.what()).find("DOOR.SYS"), std::string::npos);

  // Binary bytes without a line end are one line: short.
  Write("DOOR32.SYS", std::string(5000, '\x01'));
  const DropFileError binary = errorOf(PathOf("DOOR32.SYS"));
  EXPECT_EQ(binary.kind(), DropFileError::Kind::kShort);
  EXPECT_EQ(binary.line(), 11);

  // A Ctrl-Z ends the text: what follows it is not read.
  Write("DOOR32.SYS", TextOf(FirstLines(Door32SysLines(), 5)) + "\x1a" + TextOf(Door32SysLines()));
  const DropFileError cut = errorOf(PathOf("DOOR32.SYS"));
  EXPECT_EQ(cut.line(), 11);
  EXPECT_NE(std::string(cut.what()).find("ends after line 5"), std::string::npos) << cut.what();
}

}  // namespace
}  // namespace morva
