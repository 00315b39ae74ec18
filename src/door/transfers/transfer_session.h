#pragma once
// The transfers' part of the door's state (door/transfers owns it: the protocol table and
// the current protocol, the download request, the transfer and its accounting keep their
// values here), on top of the file areas' part, whose lists and tags the transfers use.

#include <cstdint>
#include <string>
#include <vector>

#include "door/areas/area_session.h"
#include "formats/protocol_table.h"

namespace morva {

// The current protocol: the one every download and upload uses.
struct CurrentProtocol {
  int64_t Number = 0;  // 1-based; 0 while the table has no protocols
  std::string DownloadCommand;
  std::string UploadCommand;
  int64_t FilesAllowed = 0;
  std::string ResultType;
  std::string Name;
  float Efficiency = 0.0f;  // percent x 0.01
};

// One file a transfer moved, as the accounting (downloads) or the upload processing
// (received files) books it.
struct TransferredFile {
  std::string Path;      // DOS form; for a batch judged as a whole, "@" + the list file
  std::string SizeText;  // decimal bytes as logged
  int64_t Kilobytes = 0;
};

// One name the caller announced in an upload request.
struct UploadName {
  std::string Name;         // upper-cased 8.3 name
  std::string Description;  // as typed: a "~" at its start is text like any other
  bool Private = false;     // the caller answered the private question with "Y"
};

// A download counter to raise: the file's name in the list at ListPath.
struct PendingCounter {
  std::string ListPath;
  std::string Name;
};

// State of the transfer in progress, and the marks the transfers leave for later steps.
struct TransferState {
  // Files counted as transferred in this transfer, and whether "Updating Download
  // Counters..." is still to be shown in it.
  int64_t SentCount = 0;
  bool UpdatingNotice = false;
  // The upload directory of the current request (set by the upload request); where a bare
  // name in a result log that no area holds is looked for. Empty: UploadDir.
  std::string UploadDirectory;
  // The names of the current upload request, in the order accepted.
  std::vector<UploadName> UploadNames;
  // Set by the tape restore of the download request: temp.lst names files restored into
  // TapeDir, deleted again at the next main-menu entry (door/transfers/tape_restore.h).
  bool TapeFilesRestored = false;
  // Download counters booked but not yet written (the list, the file's name), and whether
  // they wait for the end of the batch (a result log's files: one rewrite of each list).
  std::vector<PendingCounter> PendingCounters;
  bool BatchOfCounters = false;
  // The upload directory as it was before the upload's driver started (upper-case names),
  // while its journal watches it (BeginUploadWatch, door/transfers/upload_processing.h);
  // empty Directory: no upload watched.
  // Staging: the directory an errorlevel or timed upload's driver receives into (its own,
  // beside nobody else's), empty when none.
  struct {
    std::string Directory;
    std::vector<std::string> Had;
    std::string Staging;
  } UploadWatch;
};

// The session part, the file areas' and the transfers': what the functions of
// door/transfers take.
struct TransferSession : AreaSession {
  using AreaSession::AreaSession;

  std::vector<Protocol> protocols;  // the protocol table in file order; protocol n is [n - 1]
  CurrentProtocol protocol;
  TransferState transfer;
};

}  // namespace morva
