#pragma once
// Converting a checked archive to ZIP.

#include <string>

#include "tools/mvscan/run_tool.h"

namespace morva {

struct Conversion {
  bool converted = false;
  std::string newName;  // the new archive's name beside the original, when converted
  std::string note;     // what was done, for the sysop
};

// Repacks the files unpacked from the archive at `path` (in `unpacked`) into a ZIP
// archive named like the original with the extension ZIP (zip in a lower-case name),
// beside it. The new archive is built and tested in `scratch` (its programs within
// `options`), written in beside the original and given its own name only when no file of
// that name (in any letter case) is there; the original is removed last. Anything that
// fails leaves the original as it was and nothing new beside it.
Conversion ConvertToZip(const std::string& path, const std::string& unpacked,
                        const std::string& scratch, const RunOptions& options);

}  // namespace morva
