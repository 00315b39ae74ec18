#include "door/transfers/accounting.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "door/areas/tags.h"
#include "door/session/console.h"
#include "door/session/leave.h"
#include "door/session/main_menu.h"
#include "door/transfers/external.h"
#include "formats/bbs_files.h"
#include "formats/text.h"
#include "platform/dos/ascii.h"
#include "platform/dos/clock.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"

namespace morva {

namespace {

constexpr size_t kCounterColumn = 13;  // the counter starts in column 14

// How long a list another node holds is waited for. Another node's counter rewrite holds
// it for milliseconds; a node that holds it longer is showing it to a caller at a page
// prompt or has it in the sysop's maintenance, and lets go only when the person there
// moves on: waiting longer would only keep this caller waiting, once for every file booked.
constexpr int64_t kBusyListWaitMs = 1000;

std::string PadTo(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

bool AllBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string NextCounter(std::string_view counter) {
  if (!AllDigits(counter)) return "1";
  const int64_t value = BasicVal(counter);
  return NumberText(value < std::numeric_limits<int64_t>::max() ? value + 1 : value);
}

// Joins kept text and what followed it with one blank between them.
std::string Joined(std::string_view kept, std::string_view rest) {
  if (rest.empty()) return std::string(kept);
  if (rest.front() == ' ') return std::string(kept) + std::string(rest);
  return std::string(kept) + " " + std::string(rest);
}

bool IsSharingError(int number) {
  return number == kPermissionDenied || number == kPathFileAccessError;
}

}  // namespace

std::optional<std::string> RaiseDownloadCounter(std::string_view line, std::string_view name) {
  const std::string wanted = UpperAscii(RightTrim(name));
  if (wanted.empty()) return std::nullopt;
  const size_t blank = line.find(' ');
  const size_t nameEnd = blank == std::string_view::npos ? line.size() : blank;
  if (UpperAscii(line.substr(0, nameEnd)) != wanted) return std::nullopt;

  // B, the first blank (1-based), or the line's length: the head is the line up to and
  // including it.
  const size_t b = blank == std::string_view::npos ? line.size() : blank + 1;
  const std::string head = PadTo(std::string(line.substr(0, b)), kCounterColumn);
  const size_t from = blank == std::string_view::npos ? line.size() : blank;

  size_t open = line.find('[', from);
  if (open == std::string_view::npos) open = line.find('<', from);
  size_t close = line.find(']', from);
  if (close == std::string_view::npos) close = line.find('>', from);

  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    const std::string counter = std::string(1, line[open]) +
                                NextCounter(line.substr(open + 1, close - open - 1)) +
                                std::string(1, line[close]);
    const std::string_view rest = line.substr(close + 1);
    const std::string_view between = line.substr(b, open - b);
    if (AllBlanks(between)) return head + counter + std::string(rest);
    return head + counter + " " + Joined(Trim(between), rest);
  }

  const std::string_view tail = line.substr(b);
  if (b <= kCounterColumn && AllBlanks(line.substr(b, kCounterColumn - b))) {
    // The standard layout: what stood from column 14 on follows the counter directly.
    const std::string_view rest =
        line.size() > kCounterColumn ? line.substr(kCounterColumn) : std::string_view();
    return head + "[1]" + std::string(rest);
  }
  return head + "[1]" + LeftTrim(tail);
}

void UpdateDownloadCounter(Door& door, std::string_view listPath, std::string_view name) {
  DosFile list =
      OpenWhenFree(door, listPath, OpenMode::kInput, ShareMode::kExclusive, 128, kBusyListWaitMs);
  std::string bytes;
  bool changed = false;
  std::string line;
  while (list.ReadLine(line)) {
    if (const std::optional<std::string> raised = RaiseDownloadCounter(line, name)) {
      bytes += *raised;
      changed = true;
    } else {
      bytes += line;
    }
    bytes += "\r\n";
  }
  // Replaced while the lock on the old list is still held: no other node reads between.
  if (changed) ReplaceFileContents(listPath, bytes);
  list.Close();
}

std::string DownloadSystemLogLine(const Door& door, const TransferredFile& file, bool free) {
  const DosDateTime now = door.clock.Now();
  const std::string& logDate = door.session.LogDate;
  if (door.settings.Type == BbsType::kQuickBbs) {
    return logDate + " " + TimeHhMm(now) + "  Download " + (free ? "(Free D/L)" : "") + " " +
           file.Path + ", " + file.SizeText + " bytes";
  }
  return "> " + logDate.substr(0, 6) + " " + TimeHhMmSs(now) + "  RA0" +
         NumberText(door.settings.NodeNumber) + " Download " + " " + file.Path + " " +
         file.SizeText + " bytes";
}

std::string DownloadLogLine(const Door& door, const TransferredFile& file, bool free) {
  const DosDateTime now = door.clock.Now();
  const std::string& logDate = door.session.LogDate;
  if (door.settings.Type == BbsType::kQuickBbs) {
    return logDate + " " + TimeHhMm(now) + "  Download " + (free ? "(Free D/L)" : "") + " " +
           file.Path + ", " + file.SizeText + " bytes " + door.session.CallerName;
  }
  return "> " + logDate.substr(0, 6) + " " + TimeHhMmSs(now) + " " + " " + file.Path + ", " +
         file.SizeText + " bytes - " + door.session.CallerName;
}

void AccountDownload(Door& door, const TransferredFile& sent) {
  if (sent.Path.empty()) return;
  std::optional<CarrierWatchPause> bookkeeping(door);
  // A name field keeps its padding in a tag entry; the file is the name without it.
  TransferredFile file = sent;
  file.Path = RightTrim(sent.Path);
  const std::string directory = DosDirectoryPart(file.Path);
  const std::string name = DosNamePart(file.Path);

  // The file's area: every area whose download directory is the file's (the same host
  // directory, whatever the spelling) gives its list; a free one makes the file free.
  std::string listPath;
  bool free = false;
  if (!directory.empty() && file.Path.front() != '@') {
    for (const AccessibleArea& area : door.areas.Accessible) {
      if (!SameHostDirectory(directory, area.DlPath)) continue;
      listPath = area.FilesBbsPath;
      if (area.FreeArea == "Y") free = true;
    }
  }

  if (!free) door.session.DailyKLeft -= file.Kilobytes;

  if (door.settings.FilesCounter != "D" && !listPath.empty() && FileExists(listPath)) {
    try {
      UpdateDownloadCounter(door, listPath, name);
    } catch (const DosError& e) {
      // A list held by another node (or not writable) costs only the counter.
      if (!IsSharingError(e.number())) throw;
    }
  }

  if (door.menu.TapeFilesRestored) RemoveRestoredFiles(door);

  if (door.transfer.SentCount < 1) {
    bookkeeping.reset();  // the pause waits for the caller: a dropped line must end it
    SendText(door, Crlf);
    FileNotSent(door);
    return;
  }

  TagList& tags = door.tags;
  if (door.protocol.FilesAllowed > 1) {
    ResetTagCount(tags);
  } else if (tags.TagCount > 0) {
    // The one-file protocol sent the last tagged entry: it leaves the list with its
    // kilobytes, so the limits the lister checks stay right.
    RemoveTag(tags, static_cast<int>(tags.TagCount - 1));
    tags.TagMinutes = tags.TagCount > 0 ? TagMinutesFor(tags.TagK, door.session.ConnectBaud) : 0;
  }

  if (door.transfer.UpdatingNotice) {
    door.transfer.UpdatingNotice = false;
    SendText(door, Crlf + "Updating Download Counters...");
  }

  WriteSystemLogLine(door, DownloadSystemLogLine(door, file, free));
  AppendSystemLogLine("Download.log", DownloadLogLine(door, file, free));

  ++door.user.UserDownloads;
  if (!free) {
    door.user.UserDownK += file.Kilobytes;
    door.user.UserTodayK += file.Kilobytes;
  }
}

void FileNotSent(Door& door) {
  SendText(door, "\n\rFile not Sent...");
  Pause(door);
}

}  // namespace morva
