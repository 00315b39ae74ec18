#pragma once
// Running an upload: the door starts the current protocol's upload command in the upload
// directory, so that the driver receives into it, and learns afterwards what arrived, by
// the protocol's result type:
//
//   "E"  the driver runs from dl.bat; exit code 0 is success
//   "O"  dl.bat too; done when the time since the start covers what the files that
//        arrived should take at the caller's speed
//   "D"  (and any other letter) the command line runs directly; the driver's result log
//        (DSZLOG) names every file received
//
// After an "E" or "O" upload judged successful every announced name is processed whose
// file arrived; a missing one gets "File Not Recieved...". The result log is taken whole
// and deleted before anything is booked, so that nothing in it is ever booked twice.
//
// dl.bat is written in the door's directory under a name of its node and process, and runs
// with the upload directory as its working directory; it is deleted after the run. With a
// one-file protocol the announced name goes to the driver beside its command line (a
// positional parameter the line refers to), never as shell syntax.
//
// Time credit: the minutes the transfer took, times UploadCredit, for an upload that
// brought at least one file ("E" and "O": judged successful; "D": the log names a file
// received), after all files were processed.

#include <string>
#include <vector>

#include "door/transfers/transfer_session.h"
#include "formats/dsz_log.h"

namespace morva {

// The upload start after a request (Part of the upload command): door.transfer holds the
// upload directory and the names. Returns at the end (the caller goes to the main menu).
void RunUploadTransfer(TransferSession& door);

// Every file line of the result log (DszLogPath), and the log deleted: what the log held
// is taken once. Nothing when there is no log.
std::vector<DszLogEntry> TakeResultLog(TransferSession& door);

// The door's path of a file a result log names as received: a bare name is the upload
// directory's (when no such file is there, it was not received); a path in the upload
// directory is given in the DOS form the door knows it by; any other path as logged.
std::string ReceivedFilePath(TransferSession& door, const std::string& loggedPath);

// The batch file of an errorlevel or timed upload: the node's dl.bat in the door's
// directory (a host path, since it runs in the upload directory).
std::string UploadBatchPath(const TransferSession& door);

}  // namespace morva
