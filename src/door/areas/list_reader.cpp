#include "door/areas/list_reader.h"

#include <algorithm>
#include <vector>

#include "door/session/list_journal.h"
#include "door/session/shared_file.h"
#include "formats/files_bbs_line.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

ListReader::ListReader(AreaSession& door, std::string dosPath)
    : door_(door), path_(std::move(dosPath)) {
  Open();
}

void ListReader::Open() {
  file_.emplace(OpenWhenFree(door_, path_, OpenMode::kInput, ShareMode::kShared, 128,
                             kBusyListWaitMs, /*readWhileRewritten=*/true));
  file_->KeepInnerCtrlZ();
  // Read after the list was opened: a counter in the journal is then not yet in these
  // bytes, and while a rewrite applies the journal its mark there makes this nothing (the
  // list is shown as it stands; the counts can only lag, never count twice).
  journalCounters_ = ReadJournalCounters(door_, path_);
}

std::string ListReader::LineKey(std::string_view line) {
  if (line.empty() || line[0] == ' ') return std::string(line);
  return UpperAscii(ListEntryName(line));
}

bool ListReader::ReadLine(std::string& line) {
  line.clear();
  if (gone_) return false;
  if (!file_) {
    if (!FileExists(path_)) {
      gone_ = true;
      return false;
    }
    Open();
    Resume();
  }
  const uint64_t begin = file_->TextOffset();
  if (!file_->ReadLine(line)) return false;
  lastLine_ = line;
  lastBegin_ = begin;
  lastEnd_ = file_->TextOffset();
  ++lastNumber_;
  if (!journalCounters_.empty()) line = WithJournalCounters(std::move(line), journalCounters_);
  return true;
}

void ListReader::LetGo() {
  if (!file_) return;
  // The line that comes next, to know the place again by.
  const uint64_t at = file_->TextOffset();
  std::string next;
  if (file_->ReadLine(next)) {
    nextLine_ = std::move(next);
  } else {
    nextLine_.reset();
  }
  file_->SeekText(at);
  file_->Close();
  file_.reset();
}

bool ListReader::SameLineAt(uint64_t begin) {
  if (begin > 0) {
    // A line begins there only when the byte before it is a LF.
    file_->SeekText(begin - 1);
    std::string before;
    if (!file_->ReadLine(before) || !before.empty() || file_->TextOffset() != begin) return false;
  } else {
    file_->SeekText(0);
  }
  std::string line;
  return file_->ReadLine(line) && line == lastLine_ && file_->TextOffset() == lastEnd_;
}

void ListReader::Resume() {
  if (lastNumber_ == 0) return;  // nothing read yet: from the start
  if (SameLineAt(lastBegin_)) return;

  // The list as it is now, line by line, with the offset after each line: first as far as
  // the line with the old number, which is mostly the same entry (a raised counter moves
  // what follows, but never changes the number of lines); the rest only when it is not.
  std::vector<std::string> lines;
  std::vector<uint64_t> ends;
  file_->SeekText(0);
  auto readUpTo = [&](uint64_t number) {
    std::string line;
    while (lines.size() < number && file_->ReadLine(line)) {
      lines.push_back(std::move(line));
      ends.push_back(file_->TextOffset());
    }
  };
  const std::string key = LineKey(lastLine_);
  readUpTo(lastNumber_);
  if (lines.size() == lastNumber_ && LineKey(lines.back()) == key) {
    lastLine_ = lines.back();
    lastBegin_ = lastNumber_ == 1 ? 0 : ends[lastNumber_ - 2];
    lastEnd_ = ends.back();
    return;  // the reader stands right after it
  }
  readUpTo(UINT64_MAX);
  const uint64_t count = lines.size();
  auto isLast = [&](uint64_t n) { return n >= 1 && n <= count && LineKey(lines[n - 1]) == key; };
  auto isNext = [&](uint64_t n) {
    if (!nextLine_) return n == count + 1;
    return n >= 1 && n <= count && LineKey(lines[n - 1]) == LineKey(*nextLine_);
  };
  // The line nearest to `near` that `test` accepts, or 0.
  auto nearest = [&](uint64_t near, auto test) {
    uint64_t best = 0;
    uint64_t bestDistance = UINT64_MAX;
    for (uint64_t n = 1; n <= count + 1; ++n) {
      const uint64_t distance = n > near ? n - near : near - n;
      if (test(n) && distance < bestDistance) {
        best = n;
        bestDistance = distance;
      }
    }
    return best;
  };

  uint64_t after;  // the number of lines the reader goes on after
  const uint64_t same = nearest(lastNumber_, isLast);
  if (isLast(lastNumber_)) {
    after = lastNumber_;
  } else if (const uint64_t pair =
                 nearest(lastNumber_, [&](uint64_t n) { return isLast(n) && isNext(n + 1); })) {
    after = pair;
  } else if (same == 0) {
    // The line read last is gone: on at the line that followed it.
    const uint64_t next = nearest(lastNumber_ + 1, isNext);
    after = next != 0 ? next - 1 : std::min(lastNumber_ - 1, count);
  } else {
    // Put in another order: after the line read last, but never back before where the
    // number of lines read says (what lies before it there has most likely been shown).
    after = std::min(std::max(same, lastNumber_), count);
  }

  file_->SeekText(after == 0 ? 0 : ends[after - 1]);
  lastNumber_ = after;
  lastLine_ = after == 0 ? std::string() : lines[after - 1];
  lastBegin_ = after <= 1 ? 0 : ends[after - 2];
  lastEnd_ = after == 0 ? 0 : ends[after - 1];
}

}  // namespace morva
