#pragma once
// The session error trap: a run-time error anywhere after start-up is reported to the
// caller and to "error.mv", and the session goes on at a safe place instead of ending.
//
// Run-time errors are DosError (platform/dos_error.h) with their numbers. Other failures
// get a number of the same family so that the report always shows one: a link that fails
// (LinkError) is 57, device I/O error; memory exhausted is 7, out of memory; anything else
// is 51, internal error. Files the interrupted operation had open are closed as the
// exception leaves their scopes.

#include <exception>

#include "door/session/session.h"

namespace morva {

// The two numbers of a file held by another node.
inline constexpr int kShareErrorPermission = 70;
inline constexpr int kShareErrorAccess = 75;

// Where the session goes on after the trap.
enum class ResumeAt { kMainMenu, kAreaMenu };

// The run-time error number for a failure.
int ErrorNumberOf(const std::exception& error);

// The main form of the trap. ClearScreen; for a sharing error (70, 75) the share message
// and Pause, then the area menu; for any other number the general report, Pause, a line
// in "error.mv", then the main menu. An error inside the trap itself is not caught here.
ResumeAt ErrorTrap(Session& door, int code);

// Appends "mm-dd-yyyy hh:mm:ss Error code: N" and CR LF to "error.mv" in the current
// directory. Throws DosError.
void AppendErrorLine(Session& door, int code);

}  // namespace morva
