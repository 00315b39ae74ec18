#pragma once
// Running a download: the door moves no file data itself. It starts the current
// protocol's driver and learns afterwards what was sent, by the protocol's result type:
//
//   "E"  the driver runs from the batch file dl.bat; its exit code 0 is success
//   "O"  dl.bat too; done when the minutes spent reach the minutes the batch should take
//   "D"  (and any other letter) the command line runs directly; the driver's result log
//        (DSZLOG) says file by file what was sent and received
//
// The driver gets the caller's line (protocol commands are the sysop's; the transfer
// argument goes in as one quoted shell word, a host path). dl.bat carries the node and
// the process in its name (DownloadBatchName) and is deleted after the run.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "door/transfers/transfer_session.h"

namespace morva {

// What a download request hands to the transfer.
struct DownloadBatch {
  // One full path (a name field with its padding), or "@" and the batch list; DOS form.
  std::string Argument;
  // Bytes of the files accepted that are not free: the time the transfer should take.
  uint64_t CombinedSize = 0;
  // Bytes booked after an errorlevel or timed transfer, which is booked once as a whole.
  uint64_t AccountedSize = 0;
};

// How a download ended.
enum class DownloadEnd {
  kMainMenu,    // back to the main menu
  kAnotherOne,  // the caller wants the files still tagged: a new request
};

// The download transfer after a request: logoff question, start or abort, the driver,
// the judging and the accounting. Starts the logoff countdown when files were sent and
// the caller asked for it (does not return then).
DownloadEnd RunDownloadTransfer(TransferSession& door, const DownloadBatch& batch);

// The batch file of an errorlevel or timed transfer, in the current directory.
std::string DownloadBatchName(const TransferSession& door);

// A transfer argument as a driver gets it: one path, or "@" and a list file, each turned
// into its host path without trailing blanks.
std::string HostTransferArgument(std::string_view argument);

// The minutes an errorlevel or timed transfer of `bytes` should take: bytes / baud x 11.5
// / 60 x efficiency, in single precision; exactly 0 becomes 1.
float ExpectedTransferMinutes(uint64_t bytes, int64_t baud, float efficiency);

// Reads the driver's result log after a result-log download: every file sent is booked
// (AccountDownload), every file received goes to the upload processing; then the log is
// deleted. "File not Sent..." when it named no file transferred.
void ReadResultLog(TransferSession& door);

// What the booking of a result log did.
struct LogBooking {
  int64_t received = 0;           // files received (gone to the upload processing)
  std::exception_ptr firstError;  // the first booking that failed, or null
};

// The booking after every result-log transfer, download or upload: back in the start
// directory with the line prepared, the log taken whole and deleted before the first
// booking (so that an error while booking leaves no line for the next transfer to book
// again), then every file it names sent booked (AccountDownload) and every file received
// processed (ProcessUpload), counted in SentCount. An error in one file's booking stops no
// other file's: the first is returned for the caller to raise once it has done its part.
LogBooking BookResultLog(TransferSession& door);

// Completes a path read from a result log: a bare name is looked for in the area
// directories (then taken as in the upload directory); a path in an area's directory is
// given in that area's DOS form (DlPath + name), however the driver spelled it.
std::string ResultLogFilePath(TransferSession& door, const std::string& loggedPath);

}  // namespace morva
