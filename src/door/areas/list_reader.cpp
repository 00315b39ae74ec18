#include "door/areas/list_reader.h"

#include "door/session/shared_file.h"
#include "platform/dos/ascii.h"
#include "platform/dos/dos_system.h"

namespace morva {

ListReader::ListReader(Door& door, std::string dosPath, bool hold)
    : door_(door), path_(std::move(dosPath)), hold_(hold) {
  Open();
}

void ListReader::Open() {
  file_.emplace(OpenWhenFree(door_, path_, OpenMode::kInput,
                             hold_ ? ShareMode::kExclusive : ShareMode::kShared, 128,
                             kListReadWaitMs));
  file_->KeepInnerCtrlZ();
}

std::string ListReader::LineKey(std::string_view line) {
  if (line.empty() || line[0] == ' ') return std::string(line);
  return UpperAscii(line.substr(0, line.find(' ')));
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
  return true;
}

void ListReader::LetGo() {
  if (hold_ || !file_) return;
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

  const std::string key = LineKey(lastLine_);
  std::string line;  // the line reached
  // Reads from the start up to line `upTo` (or to the end), or, with `stopAtKey`, up to
  // the first line that is the same entry; the reader then stands after the line reached.
  auto readFromStart = [&](uint64_t upTo, bool stopAtKey) {
    file_->SeekText(0);
    line.clear();
    lastBegin_ = lastEnd_ = 0;
    uint64_t n = 0;
    std::string next;
    while (n < upTo) {
      const uint64_t begin = file_->TextOffset();
      if (!file_->ReadLine(next)) break;
      ++n;
      line = next;
      lastBegin_ = begin;
      lastEnd_ = file_->TextOffset();
      if (stopAtKey && LineKey(line) == key) return std::optional<uint64_t>(n);
    }
    if (stopAtKey) return std::optional<uint64_t>();
    return std::optional<uint64_t>(n);
  };

  // The line with the same number, when it is the same entry.
  if (readFromStart(lastNumber_, false) == lastNumber_ && LineKey(line) == key) {
    lastLine_ = line;
    return;
  }
  // The same entry further up or down.
  if (const std::optional<uint64_t> found = readFromStart(UINT64_MAX, true)) {
    lastNumber_ = *found;
    lastLine_ = line;
    return;
  }
  // The line read last is gone: the lines that followed it moved up by one.
  lastNumber_ = *readFromStart(lastNumber_ - 1, false);
  lastLine_ = line;
}

}  // namespace morva
