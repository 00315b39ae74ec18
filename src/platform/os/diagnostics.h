#pragma once
// The door's own diagnostics: why start-up failed, what went wrong around the session, for
// the sysop and never for the caller (they name host paths). Each goes to the journal
// (syslog, ident "morva", facility LOG_USER) and to standard error as well, unless standard
// error is the caller's line: a host that gives the door a pty often gives it as all three
// of stdin, stdout and stderr, and what the door writes to stderr then lands on the
// caller's screen.

#include <string_view>
#include <vector>

namespace morva {

// The fds of the caller's line (those of the door's link; -1 entries are ignored). Standard
// error is left out of diagnostics from now on when it is the same open file, or the same
// terminal, as one of them. Empty: no caller's line (a local session), standard error is
// written.
void SetCallersLineFds(const std::vector<int>& fds);

// True when standard error is left out of diagnostics (it is the caller's line).
bool DiagnosticsSkipStandardError();

// One diagnostic line, "morva: " and the text ("morva: " already there is not doubled),
// to the journal and, unless it is the caller's line, standard error. When standard error
// is the caller's line, `onTheLine` (a text without host paths; nothing when empty) goes
// there in its place, followed by a pointer to the journal.
void Diagnose(std::string_view text, std::string_view onTheLine = {});

// True when `a` and `b` are the same open file (a socket, a pipe, a regular file) or are
// both the same terminal.
bool SameFileOrTerminal(int a, int b);

// Where journal lines go: syslog unless replaced (tests). Returns the one it replaces.
using JournalWriter = void (*)(std::string_view line);
JournalWriter SetJournalWriter(JournalWriter writer);

}  // namespace morva
