#pragma once
// A file list read line by line by someone who waits for a caller between reads (the area
// listing at its page prompt). Outside maintenance mode the list is held (shared) only
// while lines are read: LetGo closes it, and the next ReadLine takes it up again and goes
// on after the line read last, so another node's rewrite is never kept waiting by a
// caller who sits at a page.
//
// Going on after the line read last. While the list was let go it may have been replaced
// by another node's rewrite (a raised counter, an upload added, a sysop's change). The
// reader remembers the last line it read (its text, its number, where it began and ended)
// and the line that followed it, and finds its place again, in this order:
//   1. the same text at the same offset, ending at the same offset: the list unchanged, or
//      changed only after that line or in lines of the same length before it;
//   2. the line with that number, when it is the same entry: an entry is known by its
//      name (the first word, letter case ignored), any other line by its whole text. A
//      counter rewrite changes the rest of a line, never the number of lines;
//   3. the same entry followed by the same line (or by the end) elsewhere: lines put in or
//      taken out before it;
//   4. when the entry is gone, the line that followed it (or the end);
//   5. otherwise the list was put in another order: after the same entry, but never back
//      before the number of lines read, so that no part of the list is shown twice.
// Where the same entry occurs more than once, the one nearest its old number counts.
// A list that is gone meanwhile ends the listing. The list is read from its start only as
// far as the old number unless the line there is another one (2. fails): a page of a big
// list costs the lines up to it, not the whole list.
//
// A list a rewrite holds is read as it stands (OpenWhenFree with readWhileRewritten): the
// rewrite only replaces it whole, and the reader sees the new list from its next page on.
//
// The download counters still in the list's journal (list_journal.h) are raised on the
// lines returned, so a caller sees the counts of bookings the list has not taken yet; the
// reader's own bookkeeping (its place) is by the lines as they stand in the list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/areas/area_session.h"
#include "door/session/list_journal.h"
#include "platform/dos/dos_file.h"

namespace morva {

class ListReader {
 public:
  // Opens the list at once (shared), waiting while another node's rewrite holds it
  // (OpenWhenFree, shared_file.h; then DosError 70).
  ListReader(AreaSession& door, std::string dosPath);

  // The next line (ReadLine of dos_file.h; a Ctrl-Z is text unless it is the list's last
  // byte). Takes the list up again first when it was let go. False at the end.
  bool ReadLine(std::string& line);

  // Closes the list, unless it is held, remembering where the reader stands.
  void LetGo();

  // The open list, or null while it is let go.
  DosFile* File() { return file_ ? &*file_ : nullptr; }

  // How the line read last is recognised in a rewritten list: the name of an entry
  // (upper-cased first word), or the whole text of any other line.
  static std::string LineKey(std::string_view line);

 private:
  void Open();
  void Resume();
  bool SameLineAt(uint64_t begin);

  AreaSession& door_;
  std::string path_;
  std::optional<DosFile> file_;
  bool gone_ = false;
  // The line read last: its text, number (from 1; 0 before the first), and offsets.
  std::string lastLine_;
  uint64_t lastNumber_ = 0;
  uint64_t lastBegin_ = 0;
  uint64_t lastEnd_ = 0;
  // The line after it when the list was let go; nothing at the end of the list.
  std::optional<std::string> nextLine_;
  // The counters in the list's journal when it was taken up, raised on the lines read.
  JournalCounters journalCounters_;
};

}  // namespace morva
