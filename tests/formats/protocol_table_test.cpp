/*
 * Checks the 180-byte protocol record, from its byte layout up to the protocols loaded from a
 * table file. EncodeProtocolRecord and DecodeProtocolRecord are checked first; LoadProtocol then
 * turns a decoded, still padded record into a trimmed Protocol with the caller's speed put into
 * its commands. The file tests follow the same path through a table on disk, and the editor's
 * defaults and save rule are checked on records in memory.
 */
#include "formats/protocol_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/dos/dos_file.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

// Efficiency has two different bytes and FilesAllowed is negative, so a swapped byte order or a
// lost sign shows up. Both commands carry the B$ placeholder that LoadProtocol fills in.
ProtocolRecord Sample() {
  ProtocolRecord r;
  r.ProtocolKey = "Y";
  r.ProtocolDesc = "Ymodem-G";
  r.DownloadCommand = "DSZ port 1 speed B$ sb @F$";
  r.UploadCommand = "DSZ port 1 speed B$ rb";
  r.Efficiency = 0x1234;
  r.ResultType = "D";
  r.FilesAllowed = -2;
  return r;
}

TEST(ProtocolRecordTest, EncodesFieldsAtTheirOffsets) {
  const std::string bytes = EncodeProtocolRecord(Sample());
  ASSERT_EQ(bytes.size(), 180u);
  EXPECT_EQ(bytes.substr(0, 1), "Y");
  EXPECT_EQ(bytes.substr(1, 30), "Ymodem-G" + std::string(22, ' '));
  EXPECT_EQ(bytes.substr(31, 72), "DSZ port 1 speed B$ sb @F$" + std::string(46, ' '));
  EXPECT_EQ(bytes.substr(103, 72), "DSZ port 1 speed B$ rb" + std::string(50, ' '));
  // Numbers are stored low byte first: 0x1234 becomes 34 12, and -2, which is 0xFFFE in 16 bits,
  // becomes FE FF.
  EXPECT_EQ(bytes[175], '\x34');
  EXPECT_EQ(bytes[176], '\x12');
  EXPECT_EQ(bytes[177], 'D');
  EXPECT_EQ(bytes[178], '\xfe');
  EXPECT_EQ(bytes[179], '\xff');

  const ProtocolRecord back = DecodeProtocolRecord(bytes);
  EXPECT_EQ(back.ProtocolKey, "Y");
  // Decoding keeps the field's padding; the trimming is left to LoadProtocol.
  EXPECT_EQ(back.ProtocolDesc, "Ymodem-G" + std::string(22, ' '));
  EXPECT_EQ(back.Efficiency, 0x1234);
  EXPECT_EQ(back.ResultType, "D");
  EXPECT_EQ(back.FilesAllowed, -2);
}

TEST(ProtocolRecordTest, TextFieldsArePaddedOrCut) {
  ProtocolRecord r = Sample();
  r.ProtocolDesc = std::string(30, 'd');
  r.ProtocolKey = "";
  r.ResultType = "DX";
  r.DownloadCommand = std::string(80, 'c');
  std::string bytes = EncodeProtocolRecord(r);
  EXPECT_EQ(bytes.substr(1, 30), std::string(30, 'd'));
  EXPECT_EQ(bytes[0], ' ');
  EXPECT_EQ(bytes[177], 'D');
  EXPECT_EQ(bytes.substr(31, 72), std::string(72, 'c'));
  // Offset 103 is where the upload command begins, directly after the 72 bytes of the download
  // command, so the last 8 of the 80 characters must be dropped.
  EXPECT_EQ(bytes.substr(103, 3), "DSZ");  // the longer command did not spill over

  // One character over the field's width: byte 31 must still be the first of the download command.
  r.ProtocolDesc = std::string(31, 'e');
  bytes = EncodeProtocolRecord(r);
  EXPECT_EQ(bytes.substr(1, 30), std::string(30, 'e'));
  EXPECT_EQ(bytes.substr(31, 1), "c");
}

TEST(ProtocolRecordTest, CountIgnoresAPartialRecord) {
  // Whole records only: 359 bytes hold one record with 179 left over, and 400 hold two with 40
  // left over.
  const std::pair<uint64_t, uint32_t> cases[] = {{0, 0},   {179, 0}, {180, 1},
                                                 {359, 1}, {360, 2}, {400, 2}};
  for (const auto& [length, count] : cases) EXPECT_EQ(ProtocolCount(length), count) << length;
}

TEST(ProtocolRecordTest, DecodingShortOrJunkBytesNeverReadsPastThem) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (size_t length :
       {size_t{0}, size_t{1}, size_t{100}, size_t{176}, size_t{179}, size_t{180}, size_t{500}}) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const ProtocolRecord r = DecodeProtocolRecord(bytes);
    EXPECT_EQ(r.ProtocolDesc.size(), 30u);
    EXPECT_EQ(r.DownloadCommand.size(), 72u);
    EXPECT_EQ(r.UploadCommand.size(), 72u);
    EXPECT_EQ(EncodeProtocolRecord(r).size(), 180u);
    // Only a full record can come back byte for byte, since shorter input is filled up to 180
    // bytes. Of the 500 bytes, those after the first 180 are ignored.
    if (length >= 180) {
      EXPECT_EQ(EncodeProtocolRecord(r), bytes.substr(0, 180));
    }
  }
  // Missing bytes decode as blanks in text fields and as zero in numbers.
  const ProtocolRecord empty = DecodeProtocolRecord("");
  EXPECT_EQ(empty.ProtocolKey, " ");
  EXPECT_EQ(empty.Efficiency, 0);
  EXPECT_EQ(empty.FilesAllowed, 0);
}

TEST(ProtocolLoadTest, SpeedReplacesEveryPlaceholderAndTextIsTrimmed) {
  // The trip through encoding pads the texts as a stored record would, so the trimming has
  // something to remove.
  const Protocol p = LoadProtocol(DecodeProtocolRecord(EncodeProtocolRecord(Sample())), 19200);
  EXPECT_EQ(p.Key, "Y");
  EXPECT_EQ(p.Name, "Ymodem-G");
  EXPECT_EQ(p.DownloadCommand, "DSZ port 1 speed 19200 sb @F$");
  EXPECT_EQ(p.UploadCommand, "DSZ port 1 speed 19200 rb");
  EXPECT_EQ(p.Efficiency, 0x1234);
  EXPECT_EQ(p.ResultType, "D");
  EXPECT_EQ(p.FilesAllowed, -2);

  struct Case {
    std::string command;
    std::string loaded;
  } cases[] = {
      {"sz -b B$ x B$", "sz -b 2400 x 2400"},
      {"sz B$B$", "sz 2400B$"},
      {"sz plain", "sz plain"},
      {"", ""},
      // Growth past the 72-character field is cut off.
      {std::string(68, 'a') + " B$", std::string(68, 'a') + " 240"},
      {std::string(70, 'a') + "B$", std::string(70, 'a') + "24"},
  };
  // Of two placeholders standing side by side only the first is replaced, because the search
  // resumes one character after the inserted text. The cut at 72 comes after the replacement: 68
  // letters and a blank leave room for three digits, so 2400 ends as 240.
  for (const Case& c : cases) {
    ProtocolRecord r = Sample();
    r.DownloadCommand = c.command;
    r.UploadCommand = c.command;
    const Protocol loaded = LoadProtocol(DecodeProtocolRecord(EncodeProtocolRecord(r)), 2400);
    EXPECT_EQ(loaded.DownloadCommand, c.loaded) << c.command;
    EXPECT_EQ(loaded.UploadCommand, c.loaded) << c.command;
  }
}

TEST(ProtocolEditorRulesTest, DefaultsAndSaveRule) {
  const ProtocolRecord d = DefaultProtocolRecord();
  EXPECT_EQ(d.ProtocolKey, "Z");
  EXPECT_EQ(d.ProtocolDesc, "Zmodem");
  EXPECT_EQ(d.DownloadCommand, "DSZ SZ");
  EXPECT_EQ(d.UploadCommand, "dsz.rz");
  EXPECT_EQ(d.Efficiency, 90);
  EXPECT_EQ(d.ResultType, "D");
  EXPECT_EQ(d.FilesAllowed, 10);

  const ProtocolRecord n = NewProtocolRecord();
  EXPECT_EQ(n.ProtocolKey, " ");
  EXPECT_EQ(n.ProtocolDesc, "Description");
  EXPECT_EQ(n.DownloadCommand, "Command.exe");
  EXPECT_EQ(n.UploadCommand, "UL.exe");
  EXPECT_EQ(n.Efficiency, 90);
  EXPECT_EQ(n.ResultType, "D");
  EXPECT_EQ(n.FilesAllowed, 1);

  struct Case {
    const char* type;
    const char* saved;
    int16_t files;
  } cases[] = {{"E", "E", 1}, {"e", "E", 1}, {"d", "D", 10}, {"O", "O", 10}, {"", "", 10}};
  // Type E, in either case, forces FilesAllowed from 10 down to 1; the other types keep their 10.
  // The type itself is saved in upper case, and an empty one stays empty.
  for (const Case& c : cases) {
    ProtocolRecord r = DefaultProtocolRecord();
    r.ResultType = c.type;
    ApplyProtocolSaveRules(r);
    EXPECT_EQ(r.ResultType, c.saved) << c.type;
    EXPECT_EQ(r.FilesAllowed, c.files) << c.type;
  }
}

class ProtocolFileTest : public testing::TempDirTest {};

// Loading has a side effect on disk: a table that does not exist is created with no bytes in it.
TEST_F(ProtocolFileTest, MissingTableIsCreatedEmptyAndHoldsNoProtocols) {
  EXPECT_TRUE(LoadProtocolTable(PathOf("Protocol.mv"), 2400).empty());
  ASSERT_TRUE(fs::exists(PathOf("Protocol.mv")));
  EXPECT_EQ(fs::file_size(PathOf("Protocol.mv")), 0u);
}

TEST_F(ProtocolFileTest, RecordsAreReadAndWrittenByNumber) {
  ProtocolRecord second = NewProtocolRecord();
  second.ProtocolKey = "X";
  {
    // The inner block ends the table's lifetime before the same file is appended to and loaded
    // below.
    DosFile table = DosFile::Open(PathOf("protocol.mv"), OpenMode::kRandom, ShareMode::kNone,
                                  kProtocolRecordLength);
    WriteProtocolRecord(table, 1, Sample());
    WriteProtocolRecord(table, 2, second);  // count + 1 extends the table
    EXPECT_EQ(ProtocolCount(table.Length()), 2u);
    EXPECT_EQ(ReadProtocolRecord(table, 2).ProtocolKey, "X");
    EXPECT_EQ(ReadProtocolRecord(table, 3).ProtocolKey, " ");  // past the end
  }
  // A trailing partial record is not a protocol.
  std::ofstream(PathOf("protocol.mv"), std::ios::binary | std::ios::app) << std::string(179, 'j');
  // The name differs in case from the one written, so the lookup must ignore case. The file now
  // has 360 + 179 = 539 bytes, which still count as two records.
  const std::vector<Protocol> loaded = LoadProtocolTable(PathOf("PROTOCOL.MV"), 0);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].DownloadCommand, "DSZ port 1 speed 0 sb @F$");
  EXPECT_EQ(loaded[1].Name, "Description");
  EXPECT_EQ(loaded[1].FilesAllowed, 1);
}

TEST_F(ProtocolFileTest, DefaultTableHoldsTheDefaultRecord) {
  // The old content is longer than one record, so the size of 180 afterwards proves that it was
  // replaced and not just overwritten at the front.
  Write("protocol.mv", std::string(1000, 'x'));
  WriteDefaultProtocolTable(PathOf("protocol.mv"));
  ASSERT_EQ(fs::file_size(PathOf("protocol.mv")), 180u);
  const std::vector<Protocol> loaded = LoadProtocolTable(PathOf("protocol.mv"), 2400);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].Key, "Z");
  EXPECT_EQ(loaded[0].Name, "Zmodem");
  EXPECT_EQ(loaded[0].DownloadCommand, "DSZ SZ");
  EXPECT_EQ(loaded[0].FilesAllowed, 10);
  EXPECT_EQ(loaded[0].Efficiency, 90);
}

TEST_F(ProtocolFileTest, JunkTablesLoadWithoutFault) {
  std::mt19937 random(11);
  for (size_t length : {size_t{1}, size_t{179}, size_t{360}, size_t{359}, size_t{1801}}) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    Write("junk.mv", bytes);
    const std::vector<Protocol> loaded = LoadProtocolTable(PathOf("junk.mv"), 38400);
    // The count follows from the length alone, whatever the bytes are: 1801 bytes give ten
    // protocols, with one byte left over.
    EXPECT_EQ(loaded.size(), length / 180) << length;
    for (const Protocol& p : loaded) {
      // Only upper limits can be checked here, as trimming may shorten random text.
      EXPECT_LE(p.DownloadCommand.size(), 72u);
      EXPECT_LE(p.Name.size(), 30u);
    }
  }
}

}  // namespace
}  // namespace morva
