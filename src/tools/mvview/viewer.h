#pragma once
// The archive viewer the door runs as its ZipViewer: on the caller's line (its standard
// input and output), it asks for a file name, finds the file in the download directories
// of the areas of Flsearch.mv, and shows what the archive holds, as the unpacker for its
// kind lists it, a page at a time; then it waits for Enter, so that the caller reads the
// listing before the door's menu comes back.
//
// A name is one DOS file name (no drive, no path, no wildcard); it is looked up without
// regard to case, as the door looks up a download. The only programs run are the listers
// of the unpackers (unpackers.h), the file only ever an argument, within a time and an
// output limit; what they print reaches the caller with every control character shown as
// "?", lines ended by CR LF. No host path reaches the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/area_table.h"

namespace morva {

// How the viewer talks to the caller.
class ViewerLine {
 public:
  virtual ~ViewerLine() = default;
  // Sends `text` as it is (the viewer writes CR LF itself).
  virtual void Send(std::string_view text) = 0;
  // Reads a line of at most `limit` characters, echoing what is typed; nothing when the
  // line ended (end of file, a hang-up) or the caller was silent too long.
  virtual std::optional<std::string> ReadLine(size_t limit) = 0;
};

struct ViewerOptions {
  int64_t seconds = 60;            // what one listing may take
  size_t outputLimit = 256 << 10;  // what one listing may print
  size_t pageLines = 22;           // lines between "More" prompts
};

// Why `name` cannot be a file name the viewer looks up; empty when it can.
std::string RefuseName(std::string_view name);

// The host path of the file `name` in the download directory of the first area that
// holds it, the name resolved without regard to case; nothing when none does.
std::optional<std::string> FindInAreas(const std::vector<AreaEntry>& areas, std::string_view name);

// A lister's output for the caller: CR LF line ends, every other control character "?".
std::vector<std::string> CallerLines(std::string_view output);

// The whole dialogue, from the prompt to the last key.
void RunViewer(ViewerLine& line, const std::vector<AreaEntry>& areas, const ViewerOptions& options);

}  // namespace morva
