#pragma once
// Running external programs (protocol drivers, the archive viewer, the tape restore), and
// the door's own work files.
//
// A protocol driver or the archive viewer talks to the caller: in a remote session it gets
// the caller's line as its stdin and stdout (relayed on telnet), in a local session the
// door's terminal. Other programs (the tape restore) get neither. After every program the door
// changes back to its start directory and prepares the line again, as it did after every shell.
//
// Paths handed to a program are host paths without padding blanks. Every configured
// command (tape restore, viewer, drivers, scanner, converter) runs as a BoundCommand: the
// sysop's text with each placeholder replaced by a quoted reference to a positional
// parameter, and the values (F$, a driver's file argument) handed to the shell beside the
// text, so that no name from a caller, a list or a result log is ever read as shell
// syntax, whatever quoting the sysop wrote around the placeholder.
//
// Work files the door writes and deletes itself carry the node number and the process id
// in their names, so two nodes running in one directory never share one.

#include <string>
#include <string_view>
#include <vector>

#include "door/session/session.h"
#include "platform/dos/command_interpreter.h"

namespace morva {

// A configured command with every "F$" bound to `value` followed by `suffix` (see
// BindPlaceholder): how the door runs a sysop's command that names a file.
BoundCommand WithFileValue(const std::string& configured, const std::string& value,
                           std::string_view suffix = {});

// Runs `command` with the caller's line (remote) or the local terminal (local), then
// restores the start directory and prepares the line (InitPort). Returns the exit status.
int RunOnCallerLine(Session& door, const BoundCommand& command);

// The same for a batch file: its lines run through the batch runner, each external one
// with the caller's line and `values` as its positional parameters (a line refers to
// them as a BoundCommand's text does). Returns the exit status of the first program that
// ended.
// `commandLines`: the lines that are configured commands (RunBatchFile), run as written.
int RunBatchOnCallerLine(Session& door, std::string_view batchPath,
                         const std::vector<std::string>& values = {},
                         const std::vector<size_t>& commandLines = {});

// Runs `command` with neither the caller's line nor the terminal (stdin and stdout on
// /dev/null), then restores the start directory. Returns the exit status.
int RunDetachedProgram(Session& door, const BoundCommand& command);
// The same, bounded as `io` says (a detached CommandIo with its limits and environment).
int RunDetachedProgram(Session& door, const BoundCommand& command, const CommandIo& io);

// Changes back to StartDrive + StartDir.
void ReturnToStartDirectory(Session& door);

// A work file name for this node and process: `stem` + NodeNumber + "-" + pid + "." +
// `extension` ("dl1-4711.bat").
std::string NodeWorkFileName(const Session& door, std::string_view stem,
                             std::string_view extension);

// The archive viewer (main-menu "V", the lister's "Z"): ZipViewer run through the command
// interpreter, on the caller's line in a remote session, then the line is prepared again.
// Nothing when ZipViewer is empty.
void RunZipViewer(Session& door);

}  // namespace morva
