#pragma once
// The files the door exchanges with the BBS: the DORINFOn.DEF drop file (read), the
// EXITINFO.BBS user record (read, then handed back), and the BBS system log (appended).
// The other drop files (DOOR.SYS, DOOR32.SYS) are read in formats/drop_files.h into the
// same DropFileValues.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/config_file.h"
#include "platform/os/dos_date_time.h"

namespace morva {

// ---- Drop file --------------------------------------------------------------------------

inline constexpr int kDropFileLines = 12;

// The first 12 lines exactly as read: no trimming, so "1 " on line 10 is neither "0" nor "1".
using DropFileLines = std::array<std::string, kDropFileLines>;

// Thrown for a drop file that is not there (kMissing), has too few lines (kShort) or holds
// a line the door cannot take (kMalformed: a DORINFO line 5 that is no connect rate, a
// DOOR.SYS or DOOR32.SYS value out of its range). The door shows its DORINFO message for
// kMissing and its configuration message for the others. line() is the drop-file line the
// error is about (the first missing one for kShort), 0 when it names none.
class DropFileError : public std::runtime_error {
 public:
  enum class Kind { kMissing, kShort, kMalformed };
  DropFileError(Kind kind, const std::string& what, int line = 0)
      : std::runtime_error(what), kind_(kind), line_(line) {}
  Kind kind() const { return kind_; }
  int line() const { return line_; }

 private:
  Kind kind_;
  int line_;
};

// Reads the first 12 lines. Throws DropFileError (kMissing, kShort) or DosError for other
// failures while reading.
DropFileLines ReadDropFile(std::string_view dosPath);

// The kinds of drop file the door reads.
enum class DropFileKind { kDorinfo, kDoorSys, kDoor32Sys };

// How a DOOR32.SYS host hands the caller's line over (its line 1).
enum class CommType { kLocal = 0, kSerial = 1, kTelnet = 2 };

// What the door takes from the drop file, whatever its kind. The first seven are there for
// every kind (the line numbers are DORINFO's; formats/drop_files.h gives the others'); the
// optional ones only where the kind has them.
struct DropFileValues {
  std::string DorinfoBbsName;  // line 1 (empty for DOOR.SYS, which names no BBS)
  int64_t ComPort = 0;         // 4th character of line 4, minus 1; never below 0
  int64_t ConnectBaud = 0;     // line 5 up to its first blank (32-bit); 0 = local session
  std::string CallerName;      // line 7, a blank, line 8 (an empty line 8 counts as " ")
  std::string GraphicsMode;    // line 10 as read ("0" or "1" for the other kinds)
  int64_t SecurityLevel = 0;   // line 11 (16-bit)
  int64_t TimeAllowed = 0;     // line 12, minutes (32-bit)

  DropFileKind Kind = DropFileKind::kDorinfo;
  std::optional<int64_t> NodeNumber;  // 1..255 (DOOR.SYS, DOOR32.SYS)
  std::optional<CommType> Comm;       // DOOR32.SYS
  std::optional<int64_t> CommHandle;  // DOOR32.SYS: the inherited descriptor
  // The caller's counters (DOOR.SYS): files up and down, kilobytes downloaded today and
  // the daily limit in kilobytes, kilobytes up and down (only in the 52-line form).
  std::optional<int64_t> UserUploads;
  std::optional<int64_t> UserDownloads;
  std::optional<int64_t> UserTodayK;
  std::optional<int64_t> UserDownloadLimit;
  std::optional<int64_t> UserUpK;
  std::optional<int64_t> UserDownK;
};

// Derives the values from a DORINFO drop file. Line 5 is a connect rate followed by a
// blank and text that is ignored ("19200 BAUD,N,8,1"); a rate of 0 is a local session.
// Throws DropFileError(kMalformed, line 5) when line 5 holds no blank. (The reader of every
// kind, formats/drop_files.h, also takes a bare rate.)
DropFileValues DecodeDropFile(const DropFileLines& lines);

// ---- User record ------------------------------------------------------------------------

inline constexpr uint32_t kUserRecordLength = 644;

// The fields the door uses. Counters are held wide; storing clamps them to 16 bits.
struct UserRecordFields {
  std::string UserLastDate;            // 8 characters, mm-dd-yy
  uint8_t UserAttrib = 0;              // bit 5: no download-hours limit
  std::array<uint8_t, 4> UserFlags{};  // flag sets A to D, flag n = bit n - 1
  int64_t UserUploads = 0;
  int64_t UserDownloads = 0;
  int64_t UserUpK = 0;
  int64_t UserDownK = 0;
  int64_t UserTodayK = 0;
  int64_t UserElapsed = 0;
  int64_t UserTimeLimit = 0;
  int64_t UserDownloadLimit = 0;
};

// Thrown when the user record file is not there (kMissing) or holds less than one whole
// record (kShort). Other failures are DosError. The door shows its EXITINFO message for all.
class UserRecordError : public std::runtime_error {
 public:
  enum class Kind { kMissing, kShort };
  UserRecordError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// BbsPath (ending in "\") + "exitinfo.bbs".
std::string UserRecordPath(std::string_view bbsPath);

// Record 1 of the user record file: exactly 644 bytes. A missing file is not created.
std::string ReadUserRecordImage(std::string_view dosPath);

// The fields of a record image. Bytes missing from a short image read as zeros.
UserRecordFields DecodeUserRecord(std::string_view image);

// Stores the eight fields the door hands back (UserElapsed, UserTimeLimit, UserDownloads,
// UserUploads, UserDownK, UserUpK, UserTodayK, UserLastDate) into the image; every other
// byte stays as it is. Counters outside -32768..32767 are clamped, never wrapped; the date
// is padded with blanks or cut to 8 characters. A shorter image is first zero-filled to
// 644 bytes.
void StoreUserRecordFields(const UserRecordFields& fields, std::string& image);

// Writes the image as record 1 (bytes 0 to 643); bytes after 643 are not touched.
void WriteUserRecordImage(std::string_view dosPath, std::string_view image);

// ---- User flags -------------------------------------------------------------------------

// True when bit `bit` (0..7) of the flag byte is set; false for any other bit number.
bool HasUserFlag(uint8_t flagByte, int bit);

// The flag byte (0 = A .. 3 = D) and bit (0..7) a flag name such as "D2" selects: the
// letter "A".."D" and the digit "1".."8" (further characters are not looked at). False
// for any other name.
bool ParseUserFlag(std::string_view name, int& byteIndex, int& bit);

// True when the caller holds the named flag; false for a name that names no flag.
bool HasUserFlag(const std::array<uint8_t, 4>& flags, std::string_view name);

// ---- Dates and times --------------------------------------------------------------------

// The record's `UserLastDate` in the form of `Today` (mm-dd-yy), for the comparison that
// tells whether the caller has downloaded today: hosts that write MM/DD/YY ("12/20/26")
// mean the same day as "12-20-26". Any other text comes back unchanged. The record keeps
// the date as the host wrote it; only the comparison uses this form.
std::string UserDateInTodayForm(std::string_view userLastDate);

std::string TodayText(const DosDateTime& when);    // "12-20-26" (mm-dd-yy)
std::string LogDateText(const DosDateTime& when);  // "20-Dec-26" (dd-Mon-yy)
std::string TimeHhMm(const DosDateTime& when);     // "14:03"
std::string TimeHhMmSs(const DosDateTime& when);   // "14:03:27"

// ---- System log -------------------------------------------------------------------------

// The start of a system log line in the BBS's style: QuickBBS `logDate` + " " + "hh:mm",
// Remote Access "> " + "hh:mm:ss".
std::string SystemLogLineStart(BbsType type, std::string_view logDate, const DosDateTime& now);

// The line written when the caller logs off from the door:
//   QuickBBS       "20-Dec-26 14:03  Normal Loggoff from Morva"
//   Remote Access  "> 14:03:27  RA01  Normal Loggoff from Morva"   (node 1)
std::string LogoffLogLine(BbsType type, std::string_view logDate, const DosDateTime& now,
                          int64_t nodeNumber);

// Opens the log for appending (creating it when missing), writes the line and CR LF, and
// closes it. Throws DosError.
void AppendSystemLogLine(std::string_view dosPath, std::string_view line);

}  // namespace morva
