#pragma once
// mvscan --check: what this machine gives mvscan to work with, for the sysop setting it up.

#include <string>

namespace morva {

struct SetupRequest {
  std::string database;     // --database, empty: clamscan's own
  bool useClamd = false;    // --clamd given
  std::string clamdSocket;  // its socket (empty: none configured)
  bool archiveTestOnly = false;
};

// Prints one line for each archive kind (its unpacker or what to install), clamd's answer
// or why none came, clamscan and its database, and a last line saying whether checks can
// be made. Returns 0 when they can (every check may still end in 2 for a given file), 2
// when every upload would be "could not check".
int CheckSetup(const SetupRequest& request);

}  // namespace morva
