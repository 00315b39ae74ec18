#pragma once
// The virus scan by a running clamd, over its unix socket.
//
// Every file goes to clamd by descriptor ("zFILDES", the open file passed with
// SCM_RIGHTS): clamd reads what mvscan opened, so the upload directory's permissions do
// not matter to a clamd running as another user, and no size limit of a stream applies.
// One connection per file; the whole scan ends by the deadline of the RunOptions given.
//
// clamd answers "fd[N]: OK", "fd[N]: NAME FOUND" or "... ERROR". Only an OK for every
// file is clean; a connection that ends before its answer, an error, an answer not
// understood, the deadline or an end signal is "could not check". As with clamscan, the
// reports of its size limits and of encrypted members (AlertExceedsMax, AlertEncrypted in
// clamd.conf) mean "could not check", not "virus".

#include <string>
#include <vector>

#include "tools/mvscan/run_tool.h"
#include "tools/mvscan/virus_scan.h"

namespace morva {

// clamd's socket by its configuration: the LocalSocket of `conf` (clamd.conf's form:
// "LocalSocket /run/clamav/clamd.ctl"); empty when it has none or cannot be read.
std::string ClamdSocketFromConfig(const std::string& conf);

// The configuration file looked at when no socket is named.
inline constexpr const char* kClamdConf = "/etc/clamav/clamd.conf";

struct ClamdScan {
  // Nobody answered at the socket (no such socket, refused): the scan was not made and
  // another scanner may be asked. `result` then says why.
  bool noAnswer = false;
  ScanResult result;
};

// Scans `targets` (files, or directories whose regular files are scanned, never following
// a symbolic link) through clamd at `socketPath`, within `options.deadlineMs`.
ClamdScan ScanWithClamd(const std::string& socketPath, const std::vector<std::string>& targets,
                        const RunOptions& options);

// Asks clamd at `socketPath` for its version ("zVERSION"): the answer, or empty with
// `error` set when none came within `timeoutMs`.
std::string ClamdVersion(const std::string& socketPath, int timeoutMs, std::string& error);

}  // namespace morva
