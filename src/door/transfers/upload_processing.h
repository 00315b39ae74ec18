#pragma once
// The upload processing: what happens to every file received from the caller. In order:
// the sysop's scanner (ScanCommand) or, for an archive, converter (ConvertCommand) runs
// from the batch file s.bat; the file is re-dated to today 12:30; a file whose base name
// is already in another area is a duplicate (noted, not credited); otherwise it gets its
// description, is listed, logged in the BBS system log and Uploads.log and credited to the
// caller's upload statistics. After the whole upload the caller gets time back.
//
// The scanner's verdict by its exit status:
//   1                        a virus: the file is deleted
//   2                        a corrupted archive: the file is moved where no caller can
//                            reach it (CorruptUploadDirectory) for the sysop to check
//   126, 127, -1, 128 + sig  the scanner could not run or was killed: the file could not
//                            be checked, handled as a corrupted archive
//   anything else            clean, as long as the file is still there (a scanner that
//                            deleted the file found a virus)
//
// "F$" in a command stands for the file's host path, handed to the shell beside the
// command (BoundCommand), whatever quoting the sysop wrote around it.
// s.bat carries the node and the process in its name, lies in the door's directory and is
// deleted after the run.
//
// The FILES.BBS line is appended under the list's exclusive lock (another node's counter
// rewrite replaces the list by rename: an append without it could go to the old list),
// before the logs and the statistics are written.

#include <cstdint>
#include <string>
#include <string_view>

#include "door/transfers/transfer_session.h"
#include "platform/dos/command_interpreter.h"

namespace morva {

// What the scanner's exit status says (see above).
enum class ScanVerdict { kClean, kVirus, kCorrupted, kNotChecked };
ScanVerdict JudgeScanStatus(int status);

// `command` with every "F$" (either case: the sysop's typing is kept) bound to the host
// path of `dosPath`, followed by `switches` (literal text): the path travels beside the
// command and is never read as shell syntax.
BoundCommand CommandForFile(std::string_view command, std::string_view dosPath,
                            std::string_view switches = "");

// True when the last four characters of `path` are one of the archive extensions
// ".ZIP", ".ARC", ".ICE", ".PAK", ".ZOO", ".LZH", ".ARJ" (any case).
bool HasArchiveExtension(std::string_view path);

// Where corrupted uploads and uploads that could not be checked are kept: the directory
// CHECK in the door's start directory (created when needed).
std::string CorruptUploadDirectory(const TransferSession& door);

// The description entry: lines of up to 79 characters joined with one blank until a
// blank line or 500 characters; asked again while empty.
std::string EnterDescription(TransferSession& door, std::string_view name);

// Processes one received file (see above). Uses door.transfer.SentCount (below 1: "File
// Not Recieved..."), UploadDirectory and UploadNames.
void ProcessUpload(TransferSession& door, const TransferredFile& file);

// The FILES.BBS list an upload into `directory` is listed in: the FilesBbsPath of the
// first area whose download directory is that directory (the same host directory),
// otherwise `directory` + "Files.bbs".
std::string UploadListPath(const TransferSession& door, std::string_view directory);

// Appends `line` and CR LF to the list at `listPath` under its exclusive lock (creating
// the list when missing), waiting while another node holds it; every byte already there
// stays (the line goes before a final Ctrl-Z, and after CR LF for a last line without
// one). Throws DosError: 70 when the list stays held.
void AppendListLineLocked(TransferSession& door, std::string_view listPath, std::string_view line);

// The upload directory of the current request, ending in "\".
std::string CurrentUploadDirectory(const TransferSession& door);

// The minutes spent from `startMinute` to `nowMinute` (minutes of the day, each rounded
// to the nearest whole minute), across midnight: never negative.
int64_t MinutesSpent(float startMinute, float nowMinute);

// Gives `minutesSpent` x UploadCredit minutes back: added to UserTimeLimit and TimeAllowed,
// taken off UserElapsed.
void ApplyTimeCredit(TransferSession& door, int64_t minutesSpent);

}  // namespace morva
