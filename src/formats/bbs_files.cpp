/*
 * Moves data between the BBS's files and the door's own structures: the drop file, the user record
 * and the system log. Reading takes two steps: a Read function fetches the text lines or the raw
 * record, and a Decode function turns them into values without touching the disk. The raw record
 * must be kept by the caller, because StoreUserRecordFields patches fields into it and
 * WriteUserRecordImage then puts it back, so bytes that nothing here decodes survive the round
 * trip. Missing or short files surface as DropFileError or UserRecordError, while other disk
 * errors pass through as DosError.
 */
#include "formats/bbs_files.h"

#include <cstdio>

#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"

namespace morva {
namespace {

bool IsMissingFileError(const DosError& e) {
  return e.number() == kFileNotFound || e.number() == kPathNotFound;
}

// Field offsets in the 644-byte user record.
constexpr size_t kLastDateOffset = 352;
constexpr size_t kLastDateWidth = 8;
constexpr size_t kAttribOffset = 360;
constexpr size_t kFlagsOffset = 361;
constexpr size_t kUploadsOffset = 377;
constexpr size_t kDownloadsOffset = 379;
constexpr size_t kUpKOffset = 381;
constexpr size_t kDownKOffset = 383;
constexpr size_t kTodayKOffset = 385;
constexpr size_t kElapsedOffset = 387;
constexpr size_t kTimeLimitOffset = 435;
constexpr size_t kDownloadLimitOffset = 451;

// Bytes past the end read as 0, so decoding a short image gives zeros instead of reading out of
// bounds.
uint8_t ByteAt(std::string_view image, size_t offset) {
  return offset < image.size() ? static_cast<uint8_t>(image[offset]) : 0;
}

// Low byte first, then reinterpreted as signed: the bytes FF FF give -1, and 2C 01 give 300.
int64_t Int16At(std::string_view image, size_t offset) {
  const auto raw = static_cast<uint16_t>(ByteAt(image, offset) | (ByteAt(image, offset + 1) << 8));
  return static_cast<int16_t>(raw);
}

// Out-of-range values are clamped, not wrapped: 40000 is stored as 32767. The image must already
// reach offset + 1, which StoreUserRecordFields ensures by resizing first.
void PutInt16(std::string& image, size_t offset, int64_t value) {
  const auto raw = static_cast<uint16_t>(ClampToInt16(value));
  image[offset] = static_cast<char>(raw & 0xFF);
  image[offset + 1] = static_cast<char>(raw >> 8);
}

// Keeps the last two digits, so the year 1998 gives "98" and 5 gives "05". Widening before the
// negation keeps the lowest int from overflowing.
std::string TwoDigits(int n) {
  long long v = n;
  if (v < 0) v = -v;
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02lld", v % 100);
  return buf;
}

}  // namespace

// ---- Drop file --------------------------------------------------------------------------

DropFileLines ReadDropFile(std::string_view dosPath) {
  if (!FileExists(dosPath)) {
    throw DropFileError(DropFileError::Kind::kMissing, std::string(dosPath) + " not found");
  }
  DropFileLines lines;
  int count = 0;
  try {
    DosFile file = DosFile::Open(dosPath, OpenMode::kInput, ShareMode::kShared);
    while (count < kDropFileLines && file.ReadLine(lines[count])) ++count;
  } catch (const DosError& e) {
    // The file can vanish between the existence test and the open, so that case is reported as
    // missing too.
    if (IsMissingFileError(e)) {
      throw DropFileError(DropFileError::Kind::kMissing, e.what());
    }
    throw;
  }
  if (count < kDropFileLines) {
    // The last argument is the number of the first line that could not be read: after 9 lines it
    // is 10.
    throw DropFileError(DropFileError::Kind::kShort,
                        std::string(dosPath) + " has " + std::to_string(count) + " lines",
                        count + 1);
  }
  return lines;
}

DropFileValues DecodeDropFile(const DropFileLines& lines) {
  DropFileValues v;
  v.DorinfoBbsName = lines[0];

  const std::string& port = lines[3];
  // The fourth character is the port digit and the result counts from zero: "COM2" gives 1. A
  // shorter text, or a digit of 0, gives 0.
  const int64_t portDigit = port.size() >= 4 ? BasicVal(port.substr(3, 1)) : 0;
  v.ComPort = portDigit - 1 < 0 ? 0 : portDigit - 1;

  // The rate is what stands before the first blank: "38400 BAUD" gives 38400.
  const std::string& rate = lines[4];
  const size_t blank = rate.find(' ');
  if (blank == std::string::npos) {
    throw DropFileError(DropFileError::Kind::kMalformed,
                        "drop file line 5 has no blank after the connect rate", 5);
  }
  v.ConnectBaud = ClampToInt32(BasicVal(rate.substr(0, blank)));

  // An empty second part is replaced by one blank, so "ANN" alone becomes "ANN" followed by two
  // blanks.
  v.CallerName = lines[6] + " " + (lines[7].empty() ? std::string(" ") : lines[7]);
  v.GraphicsMode = lines[9];
  v.SecurityLevel = ClampToInt16(BasicVal(lines[10]));
  v.TimeAllowed = ClampToInt32(BasicVal(lines[11]));
  return v;
}

// ---- User record ------------------------------------------------------------------------

std::string UserRecordPath(std::string_view bbsPath) {
  // No separator is inserted, so the path must end in a backslash: "C:\BBS\" gives
  // "C:\BBS\exitinfo.bbs".
  return std::string(bbsPath) + "exitinfo.bbs";
}

std::string ReadUserRecordImage(std::string_view dosPath) {
  std::string bytes;
  try {
    DosFile file = DosFile::Open(dosPath, OpenMode::kInput, ShareMode::kShared);
    bytes = file.ReadAll();
  } catch (const DosError& e) {
    if (IsMissingFileError(e)) throw UserRecordError(UserRecordError::Kind::kMissing, e.what());
    throw;
  }
  if (bytes.size() < kUserRecordLength) {
    throw UserRecordError(UserRecordError::Kind::kShort, std::string(dosPath) + " holds " +
                                                             std::to_string(bytes.size()) +
                                                             " bytes, less than one user record");
  }
  // A longer file is accepted, but only its first record is kept.
  bytes.resize(kUserRecordLength);
  return bytes;
}

UserRecordFields DecodeUserRecord(std::string_view image) {
  UserRecordFields f;
  for (size_t i = 0; i < kLastDateWidth; ++i) {
    f.UserLastDate += static_cast<char>(ByteAt(image, kLastDateOffset + i));
  }
  f.UserAttrib = ByteAt(image, kAttribOffset);
  for (size_t i = 0; i < f.UserFlags.size(); ++i) f.UserFlags[i] = ByteAt(image, kFlagsOffset + i);
  f.UserUploads = Int16At(image, kUploadsOffset);
  f.UserDownloads = Int16At(image, kDownloadsOffset);
  f.UserUpK = Int16At(image, kUpKOffset);
  f.UserDownK = Int16At(image, kDownKOffset);
  f.UserTodayK = Int16At(image, kTodayKOffset);
  f.UserElapsed = Int16At(image, kElapsedOffset);
  f.UserTimeLimit = Int16At(image, kTimeLimitOffset);
  f.UserDownloadLimit = Int16At(image, kDownloadLimitOffset);
  return f;
}

// UserAttrib, UserFlags and UserDownloadLimit are decoded but not stored here: changes to them are
// not carried into the image.
void StoreUserRecordFields(const UserRecordFields& f, std::string& image) {
  if (image.size() < kUserRecordLength) image.resize(kUserRecordLength, '\0');
  PutInt16(image, kElapsedOffset, f.UserElapsed);
  PutInt16(image, kTimeLimitOffset, f.UserTimeLimit);
  PutInt16(image, kDownloadsOffset, f.UserDownloads);
  PutInt16(image, kUploadsOffset, f.UserUploads);
  PutInt16(image, kDownKOffset, f.UserDownK);
  PutInt16(image, kUpKOffset, f.UserUpK);
  PutInt16(image, kTodayKOffset, f.UserTodayK);
  // Cut or padded to exactly 8 characters, so that the replacement cannot shift the fields behind
  // it.
  std::string date = f.UserLastDate.substr(0, kLastDateWidth);
  date.resize(kLastDateWidth, ' ');
  image.replace(kLastDateOffset, kLastDateWidth, date);
}

// Record numbers start at 1, and the user record is the first.
void WriteUserRecordImage(std::string_view dosPath, std::string_view image) {
  DosFile file = DosFile::Open(dosPath, OpenMode::kRandom, ShareMode::kNone, kUserRecordLength);
  file.WriteRecord(1, image.substr(0, kUserRecordLength));
  file.Close();
}

// ---- User flags -------------------------------------------------------------------------

bool HasUserFlag(uint8_t flagByte, int bit) {
  // Rejected before the shift, since shifting by a negative count is undefined.
  if (bit < 0 || bit > 7) return false;
  return (flagByte >> bit) & 1u;
}

// The letter picks the byte and the digit the bit, both from zero: "C3" gives byte 2, bit 2. Lower
// case is refused, characters after the second are ignored, and the outputs stay untouched on
// failure.
bool ParseUserFlag(std::string_view name, int& byteIndex, int& bit) {
  if (name.size() < 2) return false;
  if (name[0] < 'A' || name[0] > 'D' || name[1] < '1' || name[1] > '8') return false;
  byteIndex = name[0] - 'A';
  bit = name[1] - '1';
  return true;
}

// A name that does not parse counts as a flag the user lacks. That includes "XX", the area table's
// mark for no flag needed.
bool HasUserFlag(const std::array<uint8_t, 4>& flags, std::string_view name) {
  int byteIndex = 0;
  int bit = 0;
  if (!ParseUserFlag(name, byteIndex, bit)) return false;
  return HasUserFlag(flags[byteIndex], bit);
}

// ---- Dates and times --------------------------------------------------------------------

std::string UserDateInTodayForm(std::string_view userLastDate) {
  std::string date(userLastDate);
  const auto digit = [&](size_t i) { return date[i] >= '0' && date[i] <= '9'; };
  // The length test comes first because the later tests index up to position 7.
  if (date.size() == 8 && date[2] == '/' && date[5] == '/' && digit(0) && digit(1) && digit(3) &&
      digit(4) && digit(6) && digit(7)) {
    date[2] = '-';
    date[5] = '-';
  }
  return date;
}

std::string TodayText(const DosDateTime& when) {
  return TwoDigits(when.month) + "-" + TwoDigits(when.day) + "-" + TwoDigits(when.year);
}

std::string LogDateText(const DosDateTime& when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Clamped so that a month outside 1 to 12 cannot index past the table.
  const int month = when.month < 1 ? 1 : (when.month > 12 ? 12 : when.month);
  return TwoDigits(when.day) + "-" + kMonths[month - 1] + "-" + TwoDigits(when.year);
}

std::string TimeHhMm(const DosDateTime& when) {
  return TwoDigits(when.hour) + ":" + TwoDigits(when.minute);
}

std::string TimeHhMmSs(const DosDateTime& when) {
  return TimeHhMm(when) + ":" + TwoDigits(when.second);
}

// ---- System log -------------------------------------------------------------------------

std::string SystemLogLineStart(BbsType type, std::string_view logDate, const DosDateTime& now) {
  // Only the QuickBBS form carries the date, as in "15-Mar-98 14:05"; the others ignore logDate
  // and give "> 14:05:09".
  if (type == BbsType::kQuickBbs) return std::string(logDate) + " " + TimeHhMm(now);
  return "> " + TimeHhMmSs(now);
}

std::string LogoffLogLine(BbsType type, std::string_view logDate, const DosDateTime& now,
                          int64_t nodeNumber) {
  std::string line = SystemLogLineStart(type, logDate, now);
  // The zero is fixed text, not padding: node 3 gives "RA03" and node 12 gives "RA012".
  if (type == BbsType::kRemoteAccess) line += "  RA0" + NumberText(nodeNumber);
  return line + "  Normal Loggoff from Morva";
}

void AppendSystemLogLine(std::string_view dosPath, std::string_view line) {
  DosFile log = DosFile::Open(dosPath, OpenMode::kAppend);
  // One write for the whole line, so that lines appended by several nodes stay whole.
  std::string bytes(line);
  // The line end is added here, so callers pass the line without one.
  bytes += "\r\n";
  log.Write(bytes);
  log.Close();
}

}  // namespace morva
