#include "door/session/list_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "door/session/shared_file.h"
#include "formats/files_bbs_line.h"
#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

constexpr std::string_view kMagic = "MJ1 ";
constexpr char kApplied = 'A';

uint32_t Fnv32(char kind, std::string_view payload) {
  uint32_t h = 2166136261u;
  auto add = [&h](unsigned char c) {
    h ^= c;
    h *= 16777619u;
  };
  add(static_cast<unsigned char>(kind));
  for (const char c : payload) add(static_cast<unsigned char>(c));
  return h;
}

uint64_t Fnv64(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h ^ bytes.size();
}

std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

struct Record {
  char Kind = 0;
  std::string Payload;
  uint64_t End = 0;  // the journal offset after the record's line
};

// The complete records of a journal, in order; cut or damaged lines are skipped.
std::vector<Record> ParseJournal(std::string_view bytes) {
  std::vector<Record> records;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t lineEnd = bytes.find('\n', at);
    size_t next = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
    std::string_view rest = bytes.substr(at);
    // "MJ1 K LEN SUM PAYLOAD\n": the payload is LEN bytes, whatever they are.
    Record r;
    bool good = false;
    if (rest.starts_with(kMagic) && rest.size() > kMagic.size() + 2 &&
        rest[kMagic.size() + 1] == ' ') {
      r.Kind = rest[kMagic.size()];
      size_t pos = kMagic.size() + 2;
      const size_t lengthEnd = rest.find(' ', pos);
      const size_t sumEnd =
          lengthEnd == std::string_view::npos ? lengthEnd : rest.find(' ', lengthEnd + 1);
      if (sumEnd != std::string_view::npos && sumEnd - lengthEnd == 9 && lengthEnd - pos <= 12 &&
          lengthEnd > pos) {
        const std::string lengthText(rest.substr(pos, lengthEnd - pos));
        const std::string sumText(rest.substr(lengthEnd + 1, 8));
        char* stop = nullptr;
        const unsigned long long length = std::strtoull(lengthText.c_str(), &stop, 10);
        const bool lengthGood =
            *stop == 0 && lengthText.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long sum = std::strtoul(sumText.c_str(), &stop, 16);
        const bool sumGood =
            *stop == 0 && sumText.find_first_not_of("0123456789abcdef") == std::string::npos;
        pos = sumEnd + 1;
        if (lengthGood && sumGood && length < rest.size() - pos && rest[pos + length] == '\n') {
          r.Payload = std::string(rest.substr(pos, length));
          good = Fnv32(r.Kind, r.Payload) == sum;
          if (good) next = at + pos + length + 1;
        }
      }
    }
    if (good) {
      r.End = next;
      records.push_back(std::move(r));
    }
    at = next;
  }
  return records;
}

// How often an append looks for the journal's lock while a rewrite waits for it.
constexpr int64_t kAppendRetryMs = 10;

// The journal held for exclusive use (its own lock), or nothing when there is none. An
// append steps back while a rewrite (which holds the list meanwhile) waits for it.
std::optional<DosFile> TakeJournal(Session& door, const std::string& journal, OpenMode mode,
                                   bool append = false) {
  if (mode == OpenMode::kInput && !FileExists(journal)) return std::nullopt;
  try {
    if (append) return OpenUnlessWaitedFor(door, journal, mode, kJournalWaitMs, kAppendRetryMs);
    return OpenWhenFree(door, journal, mode, ShareMode::kExclusive, 128, kJournalWaitMs);
  } catch (const DosError& e) {
    if (mode == OpenMode::kInput && e.number() == kFileNotFound) return std::nullopt;
    throw;
  }
}

// A LF when the journal of `length` bytes does not end a line (a record cut short by a
// crash), so that what is appended next starts a line; only the last byte is read.
std::string LineEndAfterCut(const std::string& path, uint64_t length) {
  if (length == 0) return {};
  DosFile reader = DosFile::Open(path, OpenMode::kRandom, ShareMode::kNone, 1);
  const std::string last = reader.ReadRecord(static_cast<uint32_t>(length));
  return last == "\n" ? std::string() : std::string("\n");
}

// The records a reader takes as pending: those after the last "A" record that names
// `listBytes` (its hash; none when `listBytes` is not given), and whether any "A"
// record is there.
std::vector<ListChange> PendingChanges(const std::vector<Record>& records,
                                       std::optional<std::string_view> listBytes, bool* marked) {
  uint64_t applied = 0;
  const std::string hash = listBytes ? Hex(Fnv64(*listBytes), 16) : std::string();
  for (const Record& r : records) {
    if (r.Kind != kApplied) continue;
    if (marked) *marked = true;
    unsigned long long end = 0;
    char text[17] = {};
    if (listBytes && std::sscanf(r.Payload.c_str(), "%llu %16s", &end, text) == 2 && hash == text) {
      applied = end;
    }
  }
  std::vector<ListChange> changes;
  for (const Record& r : records) {
    if (r.End <= applied || r.Kind == kApplied) continue;
    if (r.Kind == static_cast<char>(ListChangeKind::kRaiseCounter) ||
        r.Kind == static_cast<char>(ListChangeKind::kAddLine)) {
      changes.push_back(ListChange{static_cast<ListChangeKind>(r.Kind), r.Payload});
    }
  }
  return changes;
}

}  // namespace

std::string ListJournalRecord(char kind, std::string_view payload) {
  return std::string(kMagic) + kind + " " + std::to_string(payload.size()) + " " +
         Hex(Fnv32(kind, payload), 8) + " " + std::string(payload) + "\n";
}

std::string ListJournalPath(std::string_view listPath) {
  const std::string host = HostPath(listPath);
  const size_t slash = host.rfind('/');
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  return DosDirectoryPart(listPath) + "." + name + ".journal";
}

void AppendToListJournal(Session& door, std::string_view listPath,
                         const std::vector<ListChange>& changes) {
  if (changes.empty()) return;
  const std::string path = ListJournalPath(listPath);
  std::optional<DosFile> journal = TakeJournal(door, path, OpenMode::kAppend, /*append=*/true);
  // A record cut short by a crash ends here, so that this one starts a line of its own.
  std::string bytes = LineEndAfterCut(path, journal->Length());
  for (const ListChange& change : changes) {
    bytes += ListJournalRecord(static_cast<char>(change.Kind), change.Text);
  }
  journal->Write(bytes);
  journal->Sync();
  journal->Close();
}

PendingJournal ReadListJournal(Session& door, std::string_view listPath,
                               std::string_view listBytes) {
  PendingJournal pending;
  const std::string path = ListJournalPath(listPath);
  std::optional<DosFile> journal = TakeJournal(door, path, OpenMode::kInput);
  if (!journal) return pending;
  const std::string bytes = journal->ReadAll();
  journal->Close();
  pending.Exists = true;
  pending.End = bytes.size();
  // The last "A" record whose list is the list now: what came before it is applied.
  pending.Changes = PendingChanges(ParseJournal(bytes), listBytes, nullptr);
  return pending;
}

std::string CounterKeyOfName(std::string_view name) {
  return UpperAscii(RightTrim(name));
}

std::string CounterKeyOfLine(std::string_view line) {
  return UpperAscii(line.substr(0, std::min(line.size(), line.find_first_of(" \t"))));
}

JournalCounters ReadJournalCounters(Session& door, std::string_view listPath) {
  const std::string path = ListJournalPath(listPath);
  std::string bytes;
  try {
    std::optional<DosFile> journal = TakeJournal(door, path, OpenMode::kInput);
    if (!journal) return {};
    bytes = journal->ReadAll();
    journal->Close();
  } catch (const DosError&) {
    return {};  // the list as it is
  }
  bool marked = false;
  const std::vector<ListChange> changes =
      PendingChanges(ParseJournal(bytes), std::nullopt, &marked);
  JournalCounters counters;
  if (marked) return counters;
  for (const ListChange& change : changes) {
    if (change.Kind != ListChangeKind::kRaiseCounter) continue;
    JournalCounter& counter = counters[CounterKeyOfName(change.Text)];
    if (counter.Raises++ == 0) counter.Name = change.Text;
  }
  return counters;
}

std::string WithJournalCounters(std::string line, const JournalCounters& counters) {
  if (counters.empty()) return line;
  const auto found = counters.find(CounterKeyOfLine(line));
  if (found == counters.end()) return line;
  for (int64_t i = 0; i < found->second.Raises; ++i) {
    std::optional<std::string> raised = RaiseDownloadCounter(line, found->second.Name);
    if (!raised) break;
    line = std::move(*raised);
  }
  return line;
}

std::vector<ListChange> ApplyListChanges(ListText& text, const std::vector<ListChange>& changes) {
  std::vector<ListChange> unmatched;
  size_t at = 0;
  while (at < changes.size()) {
    if (changes[at].Kind == ListChangeKind::kAddLine) {
      AppendListLines(text, {ListTextLine{changes[at].Text, "\r\n"}});
      ++at;
      continue;
    }
    // The counters up to the next added line, in one pass over the lines.
    const size_t first = at;
    JournalCounters counters;
    for (; at < changes.size() && changes[at].Kind == ListChangeKind::kRaiseCounter; ++at) {
      JournalCounter& counter = counters[CounterKeyOfName(changes[at].Text)];
      if (counter.Raises++ == 0) counter.Name = changes[at].Text;
    }
    std::unordered_set<std::string> matched;
    for (ListTextLine& line : text.Lines) {
      const std::string key = CounterKeyOfLine(line.Text);
      if (!counters.contains(key)) continue;
      line.Text = WithJournalCounters(std::move(line.Text), counters);
      matched.insert(key);
    }
    for (size_t i = first; i < at; ++i) {
      if (!matched.contains(CounterKeyOfName(changes[i].Text))) unmatched.push_back(changes[i]);
    }
  }
  return unmatched;
}

void MarkListJournalApplied(Session& door, std::string_view listPath, uint64_t end,
                            std::string_view newList) {
  const std::string path = ListJournalPath(listPath);
  std::optional<DosFile> journal = TakeJournal(door, path, OpenMode::kAppend);
  std::string bytes = LineEndAfterCut(path, journal->Length());
  bytes += ListJournalRecord(kApplied, std::to_string(end) + " " + Hex(Fnv64(newList), 16));
  journal->Write(bytes);
  journal->Sync();
  journal->Close();
}

void TrimListJournal(Session& door, std::string_view listPath, uint64_t end,
                     const CarryListChange& carry) {
  const std::string path = ListJournalPath(listPath);
  std::optional<DosFile> journal = TakeJournal(door, path, OpenMode::kInput);
  if (!journal) return;
  const std::string bytes = journal->ReadAll();
  std::string kept;
  for (const Record& r : ParseJournal(bytes)) {
    if (r.End <= end || r.Kind == kApplied) continue;
    // Written where it belongs before it leaves this journal: a kill in between leaves it
    // in both, and here it then finds no line.
    const bool change = r.Kind == static_cast<char>(ListChangeKind::kRaiseCounter) ||
                        r.Kind == static_cast<char>(ListChangeKind::kAddLine);
    if (change && carry && carry(ListChange{static_cast<ListChangeKind>(r.Kind), r.Payload})) {
      continue;
    }
    kept += ListJournalRecord(r.Kind, r.Payload);
  }
  // Replaced or deleted while its lock is held: an append waiting for it finds the new
  // journal at the path (DosFile::Open checks after taking the lock).
  if (kept.empty()) {
    DeleteFile(path);
  } else {
    ReplaceFileContents(path, kept);
  }
  journal->Close();
}

}  // namespace morva
