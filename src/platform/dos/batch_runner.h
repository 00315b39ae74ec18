#pragma once
// The batch runner: executes the small batch files the door writes for itself (dl.bat for
// a driver judged by its exit code or its time, s.bat for the upload scan) the way
// COMMAND.COM executed those line forms, and gives back the exit code the door judges.
//
// What the door needs from a batch file is the exit code of the *first external program
// that ends* while it runs (the driver or the scanner), not that of the interpreter at the
// end; on DOS a hook on the exit service caught it. Here the runner starts each external
// command itself and keeps the first code.
//
// Line forms (leading blanks and one leading "@" are dropped; case does not matter):
//   (empty), "rem ..."      nothing
//   "echo ..."              built in: "echo off"/"echo on" and echoed texts show nothing
//                           (the door's batch files talk to nobody)
//   "X:"                    changes to drive X, in the directory it last had in this run
//                           (its root the first time), as DOS kept one per drive
//   "cd DIR", "chdir DIR"   changes the directory ("cd\DIR" and "cd.." too); "X:\DIR"
//                           with another drive only sets that drive's directory; a
//                           directory that does not exist changes nothing (DOS said
//                           "Invalid directory" and went on); "cd" alone does nothing
//   anything else           one external command, run through the command interpreter
//                           with the CommandIo given
//
// Only the lines the door writes itself are read this way. A line the door copied from
// its configuration (the scanner's command in s.bat, the driver's in dl.bat) is named in
// `commandLines` and always goes to the command interpreter as written, even when it
// begins like a built-in ("cd /opt/av && scan F$"): the runner never decides for the
// sysop's shell what a command means.
//
// Every line runs, whatever the earlier ones returned. The current directory is left where
// the batch file left it: the door restores its own afterwards.

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/command_interpreter.h"

namespace morva {

// Runs the batch file at `dosPath` (read whole before the first line runs), every external
// line with `values` as its positional parameters: the door writes its values into a
// batch line as references ("${1}", BoundCommand), never as text. `commandLines` are the
// numbers (from 1) of the lines that are configured commands (see above). Returns the
// exit status of the first external program that ended, or 0 when the file ran none (the
// interpreter's own exit). Throws DosError when the file cannot be read.
int RunBatchFile(CommandInterpreter& interpreter, std::string_view dosPath, const CommandIo& io,
                 const std::vector<std::string>& values = {},
                 const std::vector<size_t>& commandLines = {});

}  // namespace morva
