#pragma once
// Converting a checked archive to ZIP.

#include <string>

namespace morva {

// Repacks the files unpacked from the archive at `path` (in `unpacked`) into a ZIP
// archive named like the original with the extension ZIP (zip in a lower-case name),
// beside it. The new archive is built and tested in `scratch`, copied in under a hidden
// name and given its own name only when no file of that name (in any letter case) is
// there; the original is removed last. Anything that fails leaves the original as it was
// and nothing new beside it. Returns what was done, for the sysop.
std::string ConvertToZip(const std::string& path, const std::string& unpacked,
                         const std::string& scratch);

}  // namespace morva
