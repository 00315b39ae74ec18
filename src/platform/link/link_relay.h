#pragma once
// Running a child program on the caller's line (protocol drivers, the archive viewer).
//
// On a stdio, fd:N or serial link the child gets the line's fds as its stdin and stdout.
// On a telnet link the child never gets the socket: it does no IAC escaping. It gets one
// end of a socketpair as stdin and stdout instead, and the door relays between that and
// the caller until the child ends: IAC doubled on the way out, negotiation stripped and
// IAC IAC unescaped on the way in (binary data otherwise untouched). An in-memory link is
// relayed the same way. stderr is the door's own in every case.
//
// When the caller hangs up during a relayed run, the child's input is closed (it reads
// end of file, as a driver on a dropped line would) and the door keeps waiting for it.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/link/link.h"
#include "platform/os/process.h"

namespace morva {

// Starts the child with `inFd` as its stdin and `outFd` as its stdout (the same fd may be
// both) and returns its pid, or -1 when it could not be started.
using ChildSpawner = std::function<pid_t(int inFd, int outFd)>;

// Flushes the link, hands it to the child started by `spawn`, relays when the link needs
// it, waits for the child to end and takes the line back (Link::EndChild; the door still
// calls Initialise afterwards, as it does after every program). Returns the child's exit
// status: its exit code, 128 + the signal number when a signal ended it, or -1 when it
// could not be started.
int RunWithLink(Link& link, const ChildSpawner& spawn);

// RunWithLink with SpawnShell(command, ..., parameters).
int RunShellWithLink(Link& link, const std::string& command,
                     const std::vector<std::string>& parameters = {});

}  // namespace morva
