/*
 * Decodes the drop file a BBS host leaves for a door into DropFileValues. ReadDropFileValues runs
 * the whole path: the name gives the kind, the size is checked, the bytes are split into lines,
 * and DecodeDropFileLines picks the decoder. The two SYS decoders fetch lines through Lines, which
 * turns a line number into a checked value or an error naming file, line and field. DORINFO lines
 * go to DecodeDropFile once the rate line has been brought into form. Each decoder first asks for
 * its last required line, so a truncated file is reported as short before any value is judged.
 */
#include "formats/drop_files.h"

#include <cstdint>

#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {
namespace {

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t';
}

// The result is a view into the caller's text, valid only as long as that text is. Text made of
// blanks alone comes back empty.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A short, printable rendering of a line for an error text: the line may be anything.
std::string Excerpt(std::string_view line) {
  // Of a 30-character line the first 24 are shown, then "..."; a tab or a byte above 126 appears
  // as "?".
  constexpr size_t kShown = 24;
  std::string out = "\"";
  for (size_t i = 0; i < line.size() && i < kShown; ++i) {
    const auto ch = static_cast<unsigned char>(line[i]);
    out += ch >= 32 && ch < 127 ? static_cast<char>(ch) : '?';
  }
  if (line.size() > kShown) out += "...";
  return out + "\"";
}

// The value of an optionally signed run of decimal digits with blanks around it, when it
// lies from `low` to `high`.
std::optional<int64_t> WholeNumber(std::string_view text, int64_t low, int64_t high) {
  // Blanks are dropped before the sign is looked at, not after it: " -5 " is accepted, "- 5" fails
  // at the blank in the digit loop. A sign alone leaves an empty text and gives no value.
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // More than 18 digits lies outside every range asked for, and would overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  // For "-42" the loop gives 4, then 42, and the sign is applied last. The length limit counts
  // leading zeros too; 18 digits stay below 10^18, which int64_t holds, so the loop needs no
  // overflow test.
  int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  if (negative) value = -value;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// The lines of one drop file, with the file's name for the errors.
class Lines {
 public:
  Lines(const std::vector<std::string>& lines, std::string_view fileName)
      : lines_(lines), fileName_(fileName) {}

  size_t Count() const { return lines_.size(); }
  // The lower bound matters: 0 would otherwise count as present, and At would then index with 0 -
  // 1 wrapped round to a huge size_t.
  bool Has(int number) const { return number >= 1 && static_cast<size_t>(number) <= Count(); }

  // Line `number` (from 1); kShort naming it when the file ends before it.
  const std::string& At(int number, std::string_view what) const {
    if (!Has(number)) {
      throw DropFileError(
          DropFileError::Kind::kShort,
          Where(number, what) + ": missing, the file ends after line " + std::to_string(Count()),
          number);
    }
    // A reference into the caller's vector, not a copy.
    return lines_[static_cast<size_t>(number) - 1];
  }

  // A whole number from `low` to `high`, blanks around it allowed.
  int64_t Number(int number, std::string_view what, int64_t low, int64_t high) const {
    // At comes first, so a line that does not exist is kShort, and kMalformed is kept for a line
    // that is there but wrong.
    const std::string& line = At(number, what);
    const std::optional<int64_t> value = WholeNumber(line, low, high);
    if (!value) {
      throw Malformed(number, what,
                      Excerpt(line) + " is not a whole number from " + std::to_string(low) +
                          " to " + std::to_string(high));
    }
    return *value;
  }

  // A name: blanks around it dropped, not empty, at most kDropFileMaxText characters, no
  // control character.
  std::string Text(int number, std::string_view what) const {
    const std::string& line = At(number, what);
    const std::string_view text = TrimBlanks(line);
    if (text.empty()) throw Malformed(number, what, "empty");
    // The length is taken after trimming, so blanks around a name do not use up the limit.
    if (text.size() > kDropFileMaxText) {
      throw Malformed(number, what,
                      "longer than " + std::to_string(kDropFileMaxText) + " characters");
    }
    for (char ch : text) {
      // The cast decides the outcome where char is signed: bytes from 128 up would be negative,
      // fall below 32, and names with accented letters would be refused.
      const auto code = static_cast<unsigned char>(ch);
      if (code < 32 || code == 127) {
        throw Malformed(number, what, Excerpt(text) + " holds a control character");
      }
    }
    return std::string(text);
  }

  // Returns the error instead of throwing it, so that each caller writes `throw` itself and the
  // end of the path is visible there.
  DropFileError Malformed(int number, std::string_view what, const std::string& problem) const {
    return DropFileError(DropFileError::Kind::kMalformed, Where(number, what) + ": " + problem,
                         number);
  }

 private:
  std::string Where(int number, std::string_view what) const {
    return fileName_ + " line " + std::to_string(number) + " (" + std::string(what) + ")";
  }

  // Only a reference: the vector given to the constructor must outlive this object. The file name
  // is copied.
  const std::vector<std::string>& lines_;
  std::string fileName_;
};

// Upper bounds handed to Lines::Number. The 32767 of kInt16Max serves the security levels;
// kInt32Max serves counters, rates, minutes, the handle and the emulation.
constexpr int64_t kInt32Max = INT32_MAX;
constexpr int64_t kInt16Max = INT16_MAX;
constexpr int64_t kMaxNode = 255;

// A counter the drop file gives: files or kilobytes, never below 0.
int64_t Counter(const Lines& lines, int number, std::string_view what) {
  return lines.Number(number, what, 0, kInt32Max);
}

}  // namespace

std::optional<DropFileKind> DropFileKindFromName(std::string_view path) {
  // The colon covers a path with a drive but no directory, such as "C:DOOR.SYS".
  const size_t cut = path.find_last_of("\\/:");
  const std::string name = UpperAscii(cut == std::string_view::npos ? path : path.substr(cut + 1));
  if (name == "DOOR32.SYS") return DropFileKind::kDoor32Sys;
  if (name == "DOOR.SYS") return DropFileKind::kDoorSys;
  const std::string_view prefix = "DORINFO";
  const std::string_view suffix = ".DEF";
  // Nothing has to stand between the two parts, so plain "DORINFO.DEF" with its 11 characters
  // passes as well.
  if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
      name.ends_with(suffix)) {
    return DropFileKind::kDorinfo;
  }
  return std::nullopt;
}

std::vector<std::string> DropFileTextLines(std::string_view text) {
  // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines;
  // A text that ends in LF leaves nothing over and so adds no empty last line. Empty lines inside
  // are kept, because the decoders go by line number: "A\r\n\r\nB" gives "A", "" and "B".
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

DropFileValues DecodeDoorSys(const std::vector<std::string>& text, std::string_view fileName) {
  const Lines lines(text, fileName);
  // The original form ends at line 31; every line up to there is needed.
  lines.At(kDoorSysShortLines, "daily download limit");

  // Fields not set below, such as UserUpK for a 31-line file, keep the initial values of
  // DropFileValues.
  DropFileValues v;
  v.Kind = DropFileKind::kDoorSys;

  // "COM1:" or "COM1"; COM0 is a local session.
  const std::string& portLine = lines.At(1, "port");
  std::string_view port = TrimBlanks(portLine);
  std::optional<int64_t> portNumber;
  // "COM" alone is too short and leaves portNumber unset; "COM:" gets in here but is empty once
  // the colon is gone. Both end in the error below.
  if (port.size() > 3 && UpperAscii(port.substr(0, 3)) == "COM") {
    port.remove_prefix(3);
    if (port.ends_with(':')) port.remove_suffix(1);
    // WholeNumber accepts a sign, so "COM+1" has to be stopped here.
    if (!port.empty() && port.front() != '-' && port.front() != '+') {
      portNumber = WholeNumber(port, 0, 255);
    }
  }
  if (!portNumber) throw lines.Malformed(1, "port", Excerpt(portLine) + " is not COM0: to COM255:");
  // COM0 and COM1 both give 0, so ComPort alone does not tell a local session; the ConnectBaud of
  // 0 set below does.
  v.ComPort = *portNumber > 0 ? *portNumber - 1 : 0;
  // Read for a local session too: an unreadable rate is refused even though COM0 then discards the
  // number.
  const int64_t rate = lines.Number(2, "connect rate", 0, kInt32Max);
  if (*portNumber != 0 && rate == 0) {
    // A rate of 0 would make the session local while the host names a line.
    throw lines.Malformed(2, "connect rate", "0 with a port other than COM0:");
  }
  v.ConnectBaud = *portNumber == 0 ? 0 : rate;

  v.NodeNumber = lines.Number(4, "node", 1, kMaxNode);
  v.CallerName = lines.Text(10, "caller's name");
  v.SecurityLevel = lines.Number(15, "security level", 0, kInt16Max);
  // Minutes may be negative, unlike the counters further down.
  v.TimeAllowed = lines.Number(19, "minutes left", INT32_MIN, kInt32Max);

  const std::string graphics = UpperAscii(TrimBlanks(lines.At(20, "graphics")));
  if (graphics == "GR" || graphics == "RIP") {
    v.GraphicsMode = "1";
  } else if (graphics == "NG" || graphics == "7E") {
    v.GraphicsMode = "0";
  } else {
    // Quotes the line as the host wrote it, not the trimmed, upper-cased copy compared above.
    throw lines.Malformed(20, "graphics",
                          Excerpt(lines.At(20, "graphics")) + " is none of GR, NG, 7E, RIP");
  }

  v.UserUploads = Counter(lines, 28, "uploads");
  v.UserDownloads = Counter(lines, 29, "downloads");
  v.UserTodayK = Counter(lines, 30, "kilobytes downloaded today");
  v.UserDownloadLimit = Counter(lines, 31, "daily download limit");
  // The 52-line form adds the kilobytes; a file that stops short of them has none.
  if (lines.Has(48)) v.UserUpK = Counter(lines, 48, "kilobytes uploaded");
  if (lines.Has(49)) v.UserDownK = Counter(lines, 49, "kilobytes downloaded");
  return v;
}

DropFileValues DecodeDoor32Sys(const std::vector<std::string>& text, std::string_view fileName) {
  const Lines lines(text, fileName);
  lines.At(kDoor32SysLines, "node");

  DropFileValues v;
  v.Kind = DropFileKind::kDoor32Sys;
  // Number limits the value to 0 to 2 before the cast, so no other number can become a CommType.
  const auto comm = static_cast<CommType>(lines.Number(1, "comm type", 0, 2));
  v.Comm = comm;
  v.CommHandle = lines.Number(2, "handle", 0, kInt32Max);
  const int64_t rate = lines.Number(3, "connect rate", 0, kInt32Max);
  // The rate line has been checked by now, but a local caller's rate is dropped: "38400" with comm
  // type 0 gives ConnectBaud 0.
  if (comm == CommType::kLocal) {
    v.ConnectBaud = 0;
  } else if (rate == 0) {
    // A rate of 0 would make the session local while the host hands a line over.
    throw lines.Malformed(3, "connect rate", "0 for a serial or telnet line");
  } else {
    v.ConnectBaud = rate;
  }
  v.DorinfoBbsName = lines.Text(4, "BBS name");
  v.CallerName = lines.Text(6, "caller's real name");
  v.SecurityLevel = lines.Number(8, "security level", 0, kInt16Max);
  v.TimeAllowed = lines.Number(9, "minutes left", INT32_MIN, kInt32Max);
  // Any emulation from 1 up becomes "1", the same two texts DecodeDoorSys gives.
  v.GraphicsMode = lines.Number(10, "emulation", 0, kInt32Max) == 0 ? "0" : "1";
  v.NodeNumber = lines.Number(11, "node", 1, kMaxNode);
  return v;
}

DropFileValues DecodeDropFileLines(DropFileKind kind, const std::vector<std::string>& text,
                                   std::string_view fileName) {
  // Both SYS kinds return from the switch; DORINFO breaks out to the code below it.
  switch (kind) {
    case DropFileKind::kDoorSys:
      return DecodeDoorSys(text, fileName);
    case DropFileKind::kDoor32Sys:
      return DecodeDoor32Sys(text, fileName);
    case DropFileKind::kDorinfo:
      break;
  }
  const Lines lines(text, fileName);
  lines.At(kDropFileLines, "minutes left");
  DropFileLines first;
  // Copied so that the rate line can be changed without touching the caller's lines. The At call
  // above has made sure that all 12 exist.
  for (int i = 0; i < kDropFileLines; ++i) first[i] = text[static_cast<size_t>(i)];
  // Line 5: "19200 BAUD,N,8,1", or the rate alone ("57600"), which some hosts write.
  std::string& rate = first[4];
  // Only a line without a blank is checked here; "57600" becomes "57600 ", so the rate is followed
  // by a blank as in the longer form. A line that has a blank goes on as it is.
  if (rate.find(' ') == std::string::npos) {
    if (rate.empty() || rate.find_first_not_of("0123456789") != std::string::npos) {
      throw lines.Malformed(5, "connect rate",
                            Excerpt(rate) +
                                " is no rate (a number, alone or followed by a "
                                "blank and more)");
    }
    rate += ' ';
  }
  // DecodeDropFile is not given the file name, so it is put in front of its message here, with
  // kind and line kept. The Malformed error above is thrown outside this try, since it already
  // names the file.
  try {
    DropFileValues v = DecodeDropFile(first);
    v.Kind = DropFileKind::kDorinfo;
    return v;
  } catch (const DropFileError& e) {
    throw DropFileError(e.kind(), std::string(fileName) + ": " + e.what(), e.line());
  }
}

DropFileValues ReadDropFileValues(std::string_view path) {
  // The name is judged before the disk is touched, so a path with an unknown name fails the same
  // way whether or not the file exists.
  const std::optional<DropFileKind> kind = DropFileKindFromName(path);
  if (!kind) {
    throw DropFileError(
        DropFileError::Kind::kMalformed,
        std::string(path) + ": a drop file is named DOOR32.SYS, DOOR.SYS or DORINFO*.DEF");
  }
  if (!FileExists(path)) {
    throw DropFileError(DropFileError::Kind::kMissing, std::string(path) + " not found");
  }
  std::string bytes;
  try {
    DosFile file = DosFile::Open(path, OpenMode::kInput, ShareMode::kShared);
    const uint64_t length = file.Length();
    // Checked before ReadAll, so that a huge file is not loaded just to be refused. Exactly 65536
    // bytes still pass.
    if (length > kDropFileMaxBytes) {
      throw DropFileError(DropFileError::Kind::kMalformed,
                          std::string(path) + " holds " + std::to_string(length) +
                              " bytes, more than a drop file (" +
                              std::to_string(kDropFileMaxBytes) + ")");
    }
    bytes = file.ReadAll();
  } catch (const DosError& e) {
    // The file can vanish between the existence test and the opening; that is reported as kMissing
    // too.
    if (e.number() == kFileNotFound || e.number() == kPathNotFound) {
      throw DropFileError(DropFileError::Kind::kMissing, e.what());
    }
    throw;
  }
  // The file may have grown since its length was looked at.
  if (bytes.size() > kDropFileMaxBytes) {
    throw DropFileError(DropFileError::Kind::kMalformed,
                        std::string(path) + " holds more bytes than a drop file");
  }
  return DecodeDropFileLines(*kind, DropFileTextLines(bytes), path);
}

}  // namespace morva
