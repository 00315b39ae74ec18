#pragma once
// Files shared between nodes: waiting while another node holds one, and the one way a
// shared text list is rewritten.
//
// The locked rewrite. The list is held for exclusive use from the first line read to its
// replacement, and replaced in one step (a work file unique to the process, fsync, rename:
// ReplaceFileContents), so a crash leaves the old or the new list and no node's update is
// lost. No work file with a fixed name is used. Every byte the transform does not change
// is written back as it was read: each line keeps its own line end (CR LF, a lone LF, none
// on a last line), a Ctrl-Z inside the list is text, and one that is the list's last byte
// stays its end-of-file mark (formats/list_text.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/session/session.h"
#include "formats/list_text.h"
#include "platform/dos/dos_file.h"

namespace morva {

// How long a list another node holds is waited for by a change that the person at this
// node sees refused when it is (the sysop's maintenance: the share error). Another node's
// rewrite holds a list for milliseconds; only the sysop's maintenance mode holds one for
// long (readers let a list go before they wait for a caller).
inline constexpr int64_t kBusyListWaitMs = 1000;

// How long a rewrite that nobody sees refused (the download counter) waits for a list:
// as long as a queue of other nodes' rewrites can take, many times over. Only the sysop's
// maintenance mode holds a list longer; what is given up then is logged by the caller.
inline constexpr int64_t kListRewriteWaitMs = 30 * 1000;

// Opens a shared file as `DosFile::Open` does, waiting a little while another node holds
// it: a lock conflict (error 70) is tried again every 5 ms for up to `waitMs` on the
// door's clock before it is thrown. Other errors are thrown at once. (Short sleeps: a node
// that has just let a list go takes it again within a millisecond for its next booking,
// and a node that looks only now and then seldom finds it free; at 5 ms the longest a
// booking of 16 nodes at once waits stays under half a second.)
DosFile OpenWhenFree(Session& door, std::string_view dosPath, OpenMode mode, ShareMode share,
                     uint32_t recordLength = 128, int64_t waitMs = 5000);

// One list held for exclusive use, for a rewrite that needs the whole text, or more than
// one list at a time (a move of files from one area's list to another's).
class HeldList {
 public:
  // Takes the list at `dosPath`, waiting up to `waitMs` while another node holds it
  // (then DosError 70). A missing list is error 53, or, with `createMissing`, created
  // empty first.
  HeldList(Session& door, std::string_view dosPath, bool createMissing = false,
           int64_t waitMs = kBusyListWaitMs);
  HeldList(HeldList&&) = default;
  HeldList& operator=(HeldList&&) = default;

  // The list's bytes as read when it was taken (and as replaced since).
  const std::string& Bytes() const { return bytes_; }
  const std::string& Path() const { return path_; }

  // Replaces the list's contents while it is still held; the same bytes write nothing.
  void Replace(std::string_view bytes);
  // Lets the list go.
  void Release() { file_.Close(); }

 private:
  std::string path_;
  DosFile file_;
  std::string bytes_;
};

// What a whole-text rewrite makes of the list's text: the new text, or nothing to leave
// the list as it is.
using ListTextRewrite = std::function<std::optional<ListText>(ListText text)>;

// Rewrites the list at `listPath` under the exclusive lock (see above) through `rewrite`.
// Returns whether the list was replaced. Throws DosError: 70 when the list stays held.
bool RewriteListText(Session& door, std::string_view listPath, const ListTextRewrite& rewrite,
                     int64_t waitMs = kBusyListWaitMs);

// What the locked rewrite does with one line: its replacement, or nothing to keep it.
using ListLineRewrite = std::function<std::optional<std::string>(std::string_view line)>;

// Rewrites the text list at `listPath` under the exclusive lock (see above), waiting up to
// `waitMs` while another node holds it. Every line goes through `rewrite`; nothing is
// written when it changed no line. Returns whether the list was replaced. Throws DosError:
// 70 when the list stays held by another node.
bool RewriteListLocked(Session& door, std::string_view listPath, const ListLineRewrite& rewrite,
                       int64_t waitMs = kBusyListWaitMs);

}  // namespace morva
