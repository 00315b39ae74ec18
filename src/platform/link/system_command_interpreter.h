#pragma once
// The real command interpreter: `/bin/sh -c` with stdin and stdout as CommandIo says,
// the caller's line included (directly or relayed, see link_relay.h).

#include "platform/dos/command_interpreter.h"

namespace morva {

// The real interpreter (one instance for the process).
CommandInterpreter& SystemCommandInterpreter();

}  // namespace morva
