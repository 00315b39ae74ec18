#pragma once
// The upload processing: what happens to every file received from the caller. In order:
// the sysop's scanner (ScanCommand) or, for an archive, converter (ConvertCommand) runs
// from the batch file s.bat; the file is re-dated to today 12:30; a file whose base name
// is already in another area is a duplicate (noted, not credited); otherwise it gets its
// description, is listed, logged in the BBS system log and Uploads.log and credited to the
// caller's upload statistics. After the whole upload the caller gets time back.
//
// Which file the upload is after the run: the scanner's report when it left one (mvscan:
// MORVA_SCAN_REPORT names a file of this process in the door's directory; it is read only
// when its status is the run's exit status), else the upload's own name when it is still
// there, else the one file of the upload's base name that was not in the directory before
// the run (a converter gave it another extension). A file that was there before is never
// taken for the upload, and neither deleted nor listed for it; several new files, or a
// reported name that is not a plain DOS name, mean the upload could not be checked.
//
// The run is bounded (ScanTimeLimitMs, the caller's line watched for a hang-up): a run cut
// short, or one an end signal reached, could not check the file.
//
// The scanner's verdict by its exit status:
//   1                        a virus: the file is deleted
//   2                        a corrupted archive: the file is moved where no caller can
//                            reach it (CorruptUploadDirectory) for the sysop to check
//                            (a report's verdict "unchecked": could not be checked)
//   126, 127, below 0,       the scanner could not run, was killed or cut short: the
//   128 + sig                file could not be checked, handled as a corrupted archive
//   anything else            clean, as long as the file is still there (a scanner that
//                            deleted the file found a virus)
//
// "F$" in a command stands for the file's host path, handed to the shell beside the
// command (BoundCommand), whatever quoting the sysop wrote around it.
// s.bat carries the node and the process in its name, lies in the door's directory and is
// deleted after the run.
//
// A batch of received files (under an UploadJournal and a CarrierWatchPause) is processed to its
// end even when the caller drops the line meanwhile (no question is then asked: a file nobody
// announced is kept for the sysop in the check directory). After an end signal no further scan
// starts: every file not yet checked goes to the check directory. A journal in the door's directory
// ("up" + node + "-" + pid + ".job") names the files not yet checked, so that the next
// door start (RecoverInterruptedUploads) moves what a killed door left to the check
// directory, and removes that door's work files.
//
// The FILES.BBS line is appended under the list's exclusive lock (another node's counter
// rewrite replaces the list by rename: an append without it could go to the old list),
// before the logs and the statistics are written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/transfers/transfer_session.h"
#include "platform/dos/command_interpreter.h"

namespace morva {

// What the scanner's exit status says (see above).
enum class ScanVerdict { kClean, kVirus, kCorrupted, kNotChecked };
ScanVerdict JudgeScanStatus(int status);

// The scanner's report: its "status", "verdict", "file", "made" and "reason" lines.
struct ScanReport {
  int Status = -1;
  std::string Verdict;
  std::string File;
  std::string Made;
  std::string Reason;
};
// The report at `dosPath` when it is there and its status is `status`; nothing otherwise.
std::optional<ScanReport> ReadScanReport(std::string_view dosPath, int status);
// The verdict a report gives (anything but clean, virus and corrupted: not checked).
ScanVerdict ReportVerdict(const ScanReport& report);
// The diagnostic line of a check of `path` that was not clean, for the journal
// (platform/os/diagnostics.h; never the caller's line): the verdict and why, the report's
// reason (control characters as "?", at most 400 characters) or else the exit status.
// `status` kStatusNotChecked: no command is configured.
std::string ScanDiagnostic(std::string_view path, ScanVerdict verdict, int status,
                           const ScanReport* report);
inline constexpr int kStatusNotChecked = -4;

// The scanner's time limit: MORVA_SCAN_TIME_LIMIT seconds when set to a number above 0,
// else 330 (a little above mvscan's own 300).
int64_t ScanTimeLimitMs();

// The report path of this process (in the door's directory), and how a scanner runs:
// detached, within ScanTimeLimitMs, the report path in MORVA_SCAN_REPORT, and, in a remote
// session whose caller is still there, the caller's line watched for a hang-up: the check
// running when the caller hangs up is ended (its file could not be checked), and the
// checks of the rest of the batch then run within their time limit.
std::string ScanReportPath(const TransferSession& door);
CommandIo ScanCommandIo(TransferSession& door, std::string_view reportDosPath);

// True when nobody can answer: an end signal came, the carrier is gone, or a local
// session's terminal went away.
bool CallerGone(TransferSession& door);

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

class UploadJournal;

// Processes one received file (see above). Uses door.transfer.SentCount (below 1: "File
// Not Recieved..."), UploadDirectory and UploadNames. `journal`: the batch's, told when
// the file's check is done.
void ProcessUpload(TransferSession& door, const TransferredFile& file,
                   UploadJournal* journal = nullptr);

// The journal of the batch in progress (see above).
class UploadJournal {
 public:
  // Notes `paths` (the files that arrived) as not yet checked (with VirusScan "D" a file is
  // checked when its processing reaches the scan's place).
  UploadJournal(TransferSession& door, const std::vector<std::string>& paths);
  // KeepTheRestForSysop, its errors ignored.
  ~UploadJournal();
  UploadJournal(const UploadJournal&) = delete;
  UploadJournal& operator=(const UploadJournal&) = delete;
  // The scan of `path` starts; `before`: the names of its base there before it.
  void Scanning(const std::string& path, const std::vector<std::string>& before);
  // `path`'s check is done (it was judged, moved or deleted).
  void Checked(const std::string& path);
  // `from`, not yet checked, is `to` now (moved in from the staging directory).
  void Moved(const std::string& from, const std::string& to);
  // Every file not yet checked goes to the check directory (logged); the journal is gone.
  void KeepTheRestForSysop();

 private:
  void Write();
  TransferSession& door_;
  std::string path_;
  std::vector<std::string> pending_;
  std::vector<std::string> done_;
  std::string scanning_;
  std::vector<std::string> before_;
};

// Before an upload's driver starts: notes in the journal ("up" + node + "-" + pid + ".job")
// the upload directory, the time, the names announced and every name the directory holds
// now, so that a kill from here on (the driver running, or just ended before the batch's
// UploadJournal is written) leaves what arrived to the next start. The first UploadJournal
// made afterwards takes the journal over. Also with VirusScan "D": what arrives unannounced is
// then processed (or kept) unscanned as the announced files are.
// With `staging` (an errorlevel or timed upload: its driver receives there) the journal
// names that directory instead, and the upload directory is not watched: only what is in
// the staging directory is this upload's.
void BeginUploadWatch(TransferSession& door, const std::string& directory,
                      const std::string& staging = "");

// The staging directory of an errorlevel or timed upload into `directory`: the hidden
// ".up" + node + "-" + pid + ".in" in it, a name no caller can type and no list names. The
// driver receives there, so nothing half-received can be fetched, a file of the upload
// directory is never overwritten, and what is there afterwards is this upload's and no
// other node's. Made empty (MakeStagingDirectory: what an earlier process of this number
// left goes to the check directory).
std::string StagingDirectory(const TransferSession& door, const std::string& directory);
void MakeStagingDirectory(TransferSession& door, const std::string& staging);
// The plain files in a staging directory (no links, directories or devices), upper-cased.
std::vector<std::string> StagedFiles(const std::string& staging);
// Every plain file still in `staging` goes to the check directory (logged); the directory
// and anything else in it are removed.
void KeepStagedForSysop(TransferSession& door, const std::string& staging);

// The files in the watched upload directory that were not there when the watch began and
// that nothing else accounts for: no other running door's upload journal names them or
// watches the directory without them, and the directory's list does not name them.
// Upper-case names. Empty when no upload is watched.
std::vector<std::string> NewInWatchedDirectory(TransferSession& door);

// At the end of the upload: when no UploadJournal took the journal over (the upload was
// refused before its files were looked at, or an error ended it), every new file
// (NewInWatchedDirectory) goes to the check directory (logged); the journal is gone.
void EndUploadWatch(TransferSession& door);

// At start: for each journal of a door process that is gone, moves the files it names to
// the check directory (and a file the interrupted scan made), logs them, and removes the
// journal and that process's work files (s.bat, dl.bat, scan report). A journal written
// before the driver (BeginUploadWatch) that nothing took over: every file new in its
// directory since, as NewInWatchedDirectory finds them, goes to the check directory.
void RecoverInterruptedUploads(TransferSession& door);

// A BBS system log line of an upload that is not listed: `what` (such as "Virus Detected!")
// and `path`, with "Check Upload!" (QuickBBS) or "Check upload!" (Remote Access) when
// `checkUpload`.
void LogRefusedUpload(TransferSession& door, const std::string& what, const std::string& path,
                      bool checkUpload);

// Moves `path` to the check directory under its own name (a number appended when taken);
// returns the new path, empty when it could not be moved (it is deleted then).
std::string KeepForSysop(TransferSession& door, const std::string& path);

// The FILES.BBS list an upload into `directory` is listed in: the FilesBbsPath of the
// first area whose download directory is that directory (the same host directory),
// otherwise `directory` + "Files.bbs".
std::string UploadListPath(const TransferSession& door, std::string_view directory);

// Appends `line` and CR LF to the list at `listPath` under its exclusive lock (creating
// the list when missing), or to its journal when the list cannot be had in time
// (ChangeListOrJournal of door/session/shared_file.h); every byte already there stays (the
// line goes before a final Ctrl-Z, and after CR LF for a last line without one). Throws
// DosError when neither the list nor its journal can be written.
void AppendListLineLocked(TransferSession& door, std::string_view listPath, std::string_view line);
// The same with several lines, in order, in one change of the list (or of its journal).
void AppendListLinesLocked(TransferSession& door, std::string_view listPath,
                           const std::vector<std::string>& lines);

// An archive's own description (FILE_ID.DIZ or DESC.SDI), for an upload nobody announced:
// the program ArchiveDescriber names runs as PROGRAM --diz FILE (each a positional parameter
// of the shell, never shell syntax), detached, within ScanTimeLimitMs and watching the
// caller's line as a scan does, the file it writes limited to 1 MB; its standard output,
// when it ends with 0, is the description: DescriptionLines of its first 4 KB. Empty when
// there is no describer, it failed, ran out of time or printed nothing: the caller is asked.
std::vector<std::string> ArchiveDescription(TransferSession& door, std::string_view dosPath);
// The describer: MORVA_MVSCAN when set (empty: none), else "mvscan", found on the PATH (the
// door's own tools directory comes first there).
std::string ArchiveDescriber();
// The lines of a description text: LF-ended, ANSI sequences (ESC [ ... final letter, ESC
// and one character) and control characters removed (a tab becomes a blank),
// trailing blanks gone, lines with nothing left out, each cut to 45 characters, at most 10.
inline constexpr size_t kArchiveDescriptionLines = 10;
inline constexpr size_t kArchiveDescriptionColumns = 45;
std::vector<std::string> DescriptionLines(std::string_view text);

// The upload directory of the current request, ending in "\".
std::string CurrentUploadDirectory(const TransferSession& door);

// True when `path` is in the upload directory, the only place a
// received file is taken from: a logged path anywhere else (an area's file, the door's or
// the BBS's own) names a file this door did not receive.
bool InUploadDirectory(const TransferSession& door, std::string_view path);

// The minutes spent from `startMinute` to `nowMinute` (minutes of the day, each rounded
// to the nearest whole minute), across midnight: never negative.
int64_t MinutesSpent(float startMinute, float nowMinute);

// Gives `minutesSpent` x UploadCredit minutes back: added to UserTimeLimit and TimeAllowed,
// taken off UserElapsed.
void ApplyTimeCredit(TransferSession& door, int64_t minutesSpent);

}  // namespace morva
