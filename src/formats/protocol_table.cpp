/*
 * Converts protocol records between their 180-byte stored form and ProtocolRecord, and builds the
 * list the door works with. LoadProtocolTable reads the whole file, cuts it into records and
 * passes each through DecodeProtocolRecord and then LoadProtocol, which puts the caller's speed
 * into the commands. Decoder and encoder share one set of offsets, so both agree on the layout.
 * ApplyProtocolSaveRules is a separate step: WriteProtocolRecord stores what it is given, so the
 * rules have to be applied before it is called.
 */
#include "formats/protocol_table.h"

#include <limits>

#include "formats/text.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {
namespace {

// Each offset is the previous one plus the previous field's width: 31 + 72 = 103, 103 + 72 = 175,
// and the last field ends at 178 + 2 = 180, the record length. Changing one width moves the
// offsets after it.
constexpr size_t kKeyOffset = 0;
constexpr size_t kDescOffset = 1;
constexpr size_t kDownloadOffset = 31;
constexpr size_t kUploadOffset = 103;
constexpr size_t kEfficiencyOffset = 175;
constexpr size_t kResultTypeOffset = 177;
constexpr size_t kFilesAllowedOffset = 178;

// The text at [offset, offset + width), blanks where the bytes run out.
std::string TextField(std::string_view bytes, size_t offset, size_t width) {
  std::string out(width, ' ');
  if (offset < bytes.size()) {
    const std::string_view present = bytes.substr(offset, width);
    out.replace(0, present.size(), present);
  }
  return out;
}

int16_t Int16Field(std::string_view bytes, size_t offset) {
  auto byte = [&](size_t i) -> unsigned {
    // The cast to unsigned char stops sign extension where char is signed: without it the bytes C8
    // 00 would read as -56 instead of 200.
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  const unsigned raw = byte(offset) | (byte(offset + 1) << 8);
  return static_cast<int16_t>(static_cast<uint16_t>(raw));
}

void PutText(std::string& record, size_t offset, size_t width, std::string_view text) {
  // The field is brought to exactly `width` characters first; a shorter replacement would shrink
  // the record and shift the fields behind it.
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  record.replace(offset, width, field);
}

void PutInt16(std::string& record, size_t offset, int16_t value) {
  const auto raw = static_cast<uint16_t>(value);
  record[offset] = static_cast<char>(raw & 0xFF);
  record[offset + 1] = static_cast<char>(raw >> 8);
}

// Replaces "B$" inside a command field of full width and cuts the growth off.
std::string CommandForSpeed(const std::string& field, const std::string& speed) {
  std::string command = field;
  // Each "B$" replaced by "19200" adds three characters, so a full 72-character field grows to 75
  // and loses its last three, which are padding blanks unless the command nearly fills the field.
  ReplaceAll(command, "B$", speed);
  if (command.size() > kProtocolCommandWidth) command.resize(kProtocolCommandWidth);
  return RightTrim(command);
}

}  // namespace

ProtocolRecord DecodeProtocolRecord(std::string_view bytes) {
  ProtocolRecord r;
  r.ProtocolKey = TextField(bytes, kKeyOffset, kProtocolKeyWidth);
  r.ProtocolDesc = TextField(bytes, kDescOffset, kProtocolDescWidth);
  r.DownloadCommand = TextField(bytes, kDownloadOffset, kProtocolCommandWidth);
  r.UploadCommand = TextField(bytes, kUploadOffset, kProtocolCommandWidth);
  r.Efficiency = Int16Field(bytes, kEfficiencyOffset);
  r.ResultType = TextField(bytes, kResultTypeOffset, kResultTypeWidth);
  r.FilesAllowed = Int16Field(bytes, kFilesAllowedOffset);
  return r;
}

std::string EncodeProtocolRecord(const ProtocolRecord& r) {
  std::string out(kProtocolRecordLength, ' ');
  PutText(out, kKeyOffset, kProtocolKeyWidth, r.ProtocolKey);
  PutText(out, kDescOffset, kProtocolDescWidth, r.ProtocolDesc);
  PutText(out, kDownloadOffset, kProtocolCommandWidth, r.DownloadCommand);
  PutText(out, kUploadOffset, kProtocolCommandWidth, r.UploadCommand);
  PutInt16(out, kEfficiencyOffset, r.Efficiency);
  PutText(out, kResultTypeOffset, kResultTypeWidth, r.ResultType);
  PutInt16(out, kFilesAllowedOffset, r.FilesAllowed);
  return out;
}

uint32_t ProtocolCount(uint64_t length) {
  const uint64_t count = length / kProtocolRecordLength;
  // A length of 359 gives 1 record. The limit keeps a huge length from wrapping to a small count
  // in the cast to 32 bits.
  return count > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(count);
}

ProtocolRecord ReadProtocolRecord(DosFile& table, uint32_t n) {
  return DecodeProtocolRecord(table.ReadRecord(n));
}

void WriteProtocolRecord(DosFile& table, uint32_t n, const ProtocolRecord& record) {
  table.WriteRecord(n, EncodeProtocolRecord(record));
}

ProtocolRecord DefaultProtocolRecord() {
  ProtocolRecord r;
  r.ProtocolKey = "Z";
  r.ProtocolDesc = "Zmodem";
  r.DownloadCommand = "DSZ SZ";
  r.UploadCommand = "dsz.rz";
  r.Efficiency = 90;
  r.ResultType = "D";
  r.FilesAllowed = 10;
  return r;
}

ProtocolRecord NewProtocolRecord() {
  ProtocolRecord r;
  r.ProtocolKey = " ";
  r.ProtocolDesc = "Description";
  r.DownloadCommand = "Command.exe";
  r.UploadCommand = "UL.exe";
  r.Efficiency = 90;
  r.ResultType = "D";
  r.FilesAllowed = 1;
  return r;
}

void ApplyProtocolSaveRules(ProtocolRecord& record) {
  record.ResultType = UpperAscii(record.ResultType);
  // Compared after upper-casing, so a lower-case "e" gets the limit too; other types keep their
  // file count.
  if (record.ResultType == "E") record.FilesAllowed = 1;
}

void WriteDefaultProtocolTable(std::string_view dosPath) {
  ReplaceFileContents(dosPath, EncodeProtocolRecord(DefaultProtocolRecord()));
}

Protocol LoadProtocol(const ProtocolRecord& record, int64_t connectBaud) {
  const std::string speed = NumberText(connectBaud);
  Protocol p;
  p.Key = record.ProtocolKey;
  p.Name = RightTrim(record.ProtocolDesc);
  p.DownloadCommand = CommandForSpeed(record.DownloadCommand, speed);
  p.UploadCommand = CommandForSpeed(record.UploadCommand, speed);
  p.ResultType = record.ResultType;
  p.FilesAllowed = record.FilesAllowed;
  p.Efficiency = record.Efficiency;
  return p;
}

std::vector<Protocol> LoadProtocolTable(std::string_view dosPath, int64_t connectBaud) {
  std::string bytes;
  if (FileExists(dosPath)) {
    // Read only, so the door needs no write access to a table it never changes.
    bytes = DosFile::Open(dosPath, OpenMode::kInput, ShareMode::kShared).ReadAll();
  } else {
    // Opening a missing table for record access creates it empty: no protocols.
    DosFile::Open(dosPath, OpenMode::kRandom, ShareMode::kShared, kProtocolRecordLength);
  }
  const std::string_view all = bytes;
  const uint32_t count = ProtocolCount(all.size());
  std::vector<Protocol> protocols;
  // Records count from 0 here, unlike the 1-based numbers of ReadProtocolRecord: n = 1 starts at
  // byte 180. Widening n to size_t before the multiplication keeps the offset from being computed
  // in 32 bits where size_t is wider.
  for (uint32_t n = 0; n < count; ++n) {
    protocols.push_back(LoadProtocol(
        DecodeProtocolRecord(all.substr(size_t{n} * kProtocolRecordLength, kProtocolRecordLength)),
        connectBaud));
  }
  return protocols;
}

}  // namespace morva
