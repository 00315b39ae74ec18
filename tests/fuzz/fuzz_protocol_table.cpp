// Protocol.mv: the door's loading of the whole table, and the editor's record access
// (read record n, save it back) over the same bytes.

#include <cstdint>
#include <string>

#include "formats/protocol_table.h"
#include "fuzz_support.h"
#include "platform/dos/dos_file.h"

using namespace morva;
using morva::fuzz::ScratchFile;

namespace {

bool SameRecord(const ProtocolRecord& a, const ProtocolRecord& b) {
  return a.ProtocolKey == b.ProtocolKey && a.ProtocolDesc == b.ProtocolDesc &&
         a.DownloadCommand == b.DownloadCommand && a.UploadCommand == b.UploadCommand &&
         a.Efficiency == b.Efficiency && a.ResultType == b.ResultType &&
         a.FilesAllowed == b.FilesAllowed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::fuzz::Input input(data, size);
  const int64_t baud = input.Int32();
  const std::string table(input.Rest());
  const std::string path = ScratchFile(table, "Protocol.mv");

  const std::vector<Protocol> protocols = LoadProtocolTable(path, baud);
  FUZZ_CHECK(protocols.size() == ProtocolCount(table.size()));
  for (size_t i = 0; i < protocols.size(); ++i) {
    const std::string_view bytes =
        std::string_view(table).substr(i * kProtocolRecordLength, kProtocolRecordLength);
    const ProtocolRecord record = DecodeProtocolRecord(bytes);
    // A whole record encodes back to exactly its bytes.
    FUZZ_CHECK(EncodeProtocolRecord(record) == bytes);
    const Protocol& p = protocols[i];
    FUZZ_CHECK(p.Key.size() == kProtocolKeyWidth);
    FUZZ_CHECK(p.Name.size() <= kProtocolDescWidth);
    for (const std::string* command : {&p.DownloadCommand, &p.UploadCommand}) {
      FUZZ_CHECK(command->size() <= kProtocolCommandWidth);
      FUZZ_CHECK(command->empty() || command->back() != ' ');
    }
  }

  // The editor: every record and the one past the end, saved with its rules and read back.
  DosFile file = DosFile::Open(path, OpenMode::kRandom, ShareMode::kNone, kProtocolRecordLength);
  const uint32_t count = ProtocolCount(table.size());
  for (uint32_t n = 1; n <= count + 1; ++n) {
    ProtocolRecord record = ReadProtocolRecord(file, n);
    FUZZ_CHECK(record.ProtocolDesc.size() == kProtocolDescWidth);
    // Past the end (and past a final partial record) a record reads as blanks and zeros.
    if (n > count) {
      FUZZ_CHECK(SameRecord(record, DecodeProtocolRecord(std::string_view(table).substr(
                                        size_t{count} * kProtocolRecordLength))));
    }
    ApplyProtocolSaveRules(record);
    if (record.ResultType == "E") FUZZ_CHECK(record.FilesAllowed == 1);
    WriteProtocolRecord(file, n, record);
    FUZZ_CHECK(SameRecord(ReadProtocolRecord(file, n), record));
  }
  file.Close();
  return 0;
}
