#pragma once
// Protocol.mv, the protocol table: fixed records of 180 bytes, record 1 first, no header.
// Text fields are padded on the right with blanks; integers are 16-bit little-endian.
//
//   offset  width  field
//        0      1  ProtocolKey      the menu key; a blank when unset
//        1     30  ProtocolDesc
//       31     72  DownloadCommand  "B$" stands for the caller's speed
//      103     72  UploadCommand
//      175      2  Efficiency       whole percent
//      177      1  ResultType       "E" exit code, "D" DSZ log, "O" other
//      178      2  FilesAllowed

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva {

class DosFile;

inline constexpr uint32_t kProtocolRecordLength = 180;
inline constexpr size_t kProtocolKeyWidth = 1;
inline constexpr size_t kProtocolDescWidth = 30;
inline constexpr size_t kProtocolCommandWidth = 72;
inline constexpr size_t kResultTypeWidth = 1;

// One record with its text fields exactly as stored (full width, blanks included).
struct ProtocolRecord {
  std::string ProtocolKey;
  std::string ProtocolDesc;
  std::string DownloadCommand;
  std::string UploadCommand;
  int16_t Efficiency = 0;
  std::string ResultType;
  int16_t FilesAllowed = 0;
};

// Splits 180 bytes into fields. Fewer bytes are read as if padded with blanks (text) and
// zero bytes (numbers); bytes past 180 are ignored.
ProtocolRecord DecodeProtocolRecord(std::string_view bytes);

// The 180 bytes of a record: text fields padded with blanks or cut to their widths.
std::string EncodeProtocolRecord(const ProtocolRecord& record);

// Number of whole records in a file of `length` bytes; a final partial record is ignored.
uint32_t ProtocolCount(uint64_t length);

// Record n (1-based) of a table opened for record access with record length 180; a record
// past the end reads as blanks and zeros. Writing record count + 1 extends the table.
ProtocolRecord ReadProtocolRecord(DosFile& table, uint32_t n);
void WriteProtocolRecord(DosFile& table, uint32_t n, const ProtocolRecord& record);

// The record the editor writes when it recreates a table: "Z", "Zmodem", "DSZ SZ",
// "dsz.rz", efficiency 90, type "D", 10 files.
ProtocolRecord DefaultProtocolRecord();

// A record added in the editor: key blank, "Description", "Command.exe", "UL.exe",
// efficiency 90, type "D", 1 file.
ProtocolRecord NewProtocolRecord();

// The editor's saving rule: the result type is upper-cased, and a protocol judged by its
// exit code ("E") carries one file per transfer.
void ApplyProtocolSaveRules(ProtocolRecord& record);

// Replaces `dosPath` with a table holding only the default record.
void WriteDefaultProtocolTable(std::string_view dosPath);

// A protocol as the door keeps it after loading.
struct Protocol {
  std::string Key;              // ProtocolKey as stored (one character)
  std::string Name;             // ProtocolDesc, right-trimmed
  std::string DownloadCommand;  // "B$" replaced, cut at 72, right-trimmed
  std::string UploadCommand;    // likewise
  std::string ResultType;       // as stored
  int64_t FilesAllowed = 0;
  int64_t Efficiency = 0;  // percent
};

// The door's view of one record: every "B$" in the commands is replaced by the speed
// inside the 72-character field (so a command that grows is cut at 72), then trailing
// blanks are removed.
Protocol LoadProtocol(const ProtocolRecord& record, int64_t connectBaud);

// The door's loading: reads every whole record in order (the file opened shared, for
// reading only). A missing table is created empty, as opening it for record access does,
// and gives no protocols. Throws DosError.
std::vector<Protocol> LoadProtocolTable(std::string_view dosPath, int64_t connectBaud);

}  // namespace morva
