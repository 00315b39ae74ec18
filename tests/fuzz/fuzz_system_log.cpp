// The BBS system log: the lines the door appends, for any date, time and node, appended to
// a log that holds anything before them.

#include <cstdint>
#include <string>

#include "formats/bbs_files.h"
#include "fuzz_support.h"

using namespace morva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::fuzz::Input input(data, size);
  DosDateTime when;
  when.year = input.Int32();
  when.month = input.Int32();
  when.day = input.Int32();
  when.hour = input.Int32();
  when.minute = input.Int32();
  when.second = input.Int32();
  const int64_t node = input.Int32();
  const BbsType type = (input.Byte() & 1) ? BbsType::kRemoteAccess : BbsType::kQuickBbs;
  const std::string logDate = LogDateText(when);
  const std::string before(input.Rest());

  // Fixed widths whatever the numbers: two digits each.
  FUZZ_CHECK(TodayText(when).size() == 8);
  FUZZ_CHECK(logDate.size() == 9);
  FUZZ_CHECK(TimeHhMm(when).size() == 5);
  FUZZ_CHECK(TimeHhMmSs(when).size() == 8);

  const std::string line = LogoffLogLine(type, logDate, when, node);
  FUZZ_CHECK(line.rfind(SystemLogLineStart(type, logDate, when), 0) == 0);
  FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);

  const std::string path = morva::fuzz::ScratchFile(before, "SYSTEM.LOG");
  AppendSystemLogLine(path, line);
  // Appending keeps what was there and adds exactly the line and CR LF.
  FUZZ_CHECK(morva::fuzz::ReadHostFile(path) == before + line + "\r\n");
  return 0;
}
