#pragma once
// The drop files of today's BBS hosts besides DORINFO: DOOR.SYS (52 lines, or the original
// 31) and DOOR32.SYS (11 lines); the drop-file kind told by the file's name; and one entry
// that reads any of the three into DropFileValues (formats/bbs_files.h).
//
// The readers take the file's text or its lines, so that whoever holds the file decides how
// it is opened. Lines end with CR LF or a lone LF; a Ctrl-Z ends the text.
//
// DOOR.SYS lines the door uses:
//    1 the port, "COM0:" for a local session ("COM2:" -> ComPort 1)
//    2 the connect rate (above 0 unless the port is COM0:)
//    4 node                   10 caller's name          15 security level
//   19 minutes left           20 graphics: "GR" (or "RIP") ANSI, "NG" or "7E" plain
//   28 uploads                29 downloads              30 kilobytes downloaded today
//   31 daily limit in kilobytes
//   48 kilobytes uploaded     49 kilobytes downloaded   (only in the 52-line form)
// DOOR32.SYS lines:
//    1 comm type: 0 local, 1 serial, 2 telnet           2 the line's descriptor
//    3 connect rate (above 0 unless local)              4 BBS name
//    6 caller's real name
//    8 security level         9 minutes left            10 emulation: 0 plain, 1 and up ANSI
//   11 node
//
// Unlike DORINFO, whose lines are taken as the BBS wrote them, the values of these two are
// checked: a number must be a whole number in its range (blanks around it allowed), a name
// must be there, hold no control character and at most kDropFileMaxText characters (blanks
// around it are dropped). A line that fails gives DropFileError(kMalformed) naming the
// file, the line and what it should hold; a file that ends before a line the door needs
// gives DropFileError(kShort) naming that line. No value is guessed or clamped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bbs_files.h"

namespace morva {

// Longest name or BBS name a DOOR.SYS or DOOR32.SYS line may hold.
inline constexpr size_t kDropFileMaxText = 255;
// Largest drop file read: no drop file comes near it, so a larger one is not a drop file.
inline constexpr uint64_t kDropFileMaxBytes = 64 * 1024;

inline constexpr int kDoorSysLines = 52;
inline constexpr int kDoorSysShortLines = 31;  // the original form
inline constexpr int kDoor32SysLines = 11;

// The kind a drop file's name tells, letter case ignored: "DOOR32.SYS", "DOOR.SYS", or
// "DORINFO" + anything + ".DEF" (DORINFO1.DEF, DORINFOA.DEF, dorinfo12.def). `path` is a
// DOS path ("C:\BBS\NODE1\DOOR.SYS") or a host path ("/srv/bbs/node1/door.sys"): only the
// name after the last "\", "/" or ":" counts. Nothing for any other name.
std::optional<DropFileKind> DropFileKindFromName(std::string_view path);

// The text's lines as a DOS text reader gives them: split at LF, a CR before the LF
// dropped, the text ending at a Ctrl-Z; a last line without a line end counts, and loses a
// final CR too.
std::vector<std::string> DropFileTextLines(std::string_view text);

// The values of a DOOR.SYS or DOOR32.SYS. `fileName` is named in the errors. Throws
// DropFileError (kShort, kMalformed) as the header says.
DropFileValues DecodeDoorSys(const std::vector<std::string>& lines, std::string_view fileName);
DropFileValues DecodeDoor32Sys(const std::vector<std::string>& lines, std::string_view fileName);

// The values of a drop file of `kind` from its lines. DORINFO: the first 12 lines, as
// DecodeDropFile takes them, and line 5 may also be the rate alone ("57600"); fewer lines
// is kShort. Errors name `fileName` and the line.
DropFileValues DecodeDropFileLines(DropFileKind kind, const std::vector<std::string>& lines,
                                   std::string_view fileName);

// Reads the drop file at `path` (a DOS or host path, mapped as every path is), its kind
// told by its name. Throws DropFileError: kMissing when it is not there, kMalformed for a
// name that tells no kind or a file larger than kDropFileMaxBytes, and the decoders'
// errors; DosError for other failures while reading. The file is only read.
DropFileValues ReadDropFileValues(std::string_view path);

}  // namespace morva
