#pragma once
// The locked rewrite of a file list, as the maintenance commands do it: the list is held
// for exclusive use from its reading to its replacement, and replaced as a whole (a
// hidden work file unique to this process beside it, synced and renamed over it), so a
// crash leaves the old list or the new one and no other node reads or changes it in
// between. Nothing else is written: no fixed-name work file is ever created.
//
// Another node's reader or counter rewrite holds a list for moments only; a list that
// stays busy longer than kBusyListWaitMs is given up with run-time error 70, which the
// session's error trap shows as the share error.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/session/door.h"
#include "platform/dos/dos_file.h"

namespace morva {

inline constexpr int64_t kBusyListWaitMs = 2000;

// One list held for exclusive use.
class HeldList {
 public:
  // Takes the list at `dosPath`, waiting (on the door's clock) while another program
  // holds it. A missing list is error 53, or, with `createMissing`, created empty.
  HeldList(Door& door, std::string_view dosPath, bool createMissing = false);
  HeldList(HeldList&&) = default;
  HeldList& operator=(HeldList&&) = default;

  // The list's bytes as read when it was taken (and as replaced since).
  const std::string& Bytes() const { return bytes_; }
  const std::string& Path() const { return path_; }
  // The host file the list is (for telling two names of one file apart).
  const std::string& HostFile() const { return file_.HostPathName(); }

  // Replaces the list's contents while it is still held; unchanged bytes write nothing.
  void Replace(std::string_view bytes);
  // Lets the list go.
  void Release() { file_.Close(); }

 private:
  std::string path_;
  DosFile file_;
  std::string bytes_;
};

// Takes the list, hands its bytes to `transform`, and replaces it with what that returns
// (nothing returned: left as it was) before letting go. True when the list was replaced.
bool RewriteList(Door& door, std::string_view dosPath,
                 const std::function<std::optional<std::string>(const std::string&)>& transform);

}  // namespace morva
