#include "door/transfers/accounting.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "door/areas/tags.h"
#include "door/session/caller_record.h"
#include "door/session/console.h"
#include "door/session/leave.h"
#include "door/session/shared_file.h"
#include "door/transfers/tape_restore.h"
#include "formats/bbs_files.h"
#include "formats/files_bbs_line.h"
#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"

namespace morva {

namespace {

bool IsSharingError(int number) {
  return number == kPermissionDenied || number == kPathFileAccessError;
}

// The system log line of a counter given up: neither the list nor its journal could be
// had (70) or written.
std::string CounterDroppedLogLine(const TransferSession& door, std::string_view listPath,
                                  std::string_view name, int error) {
  std::string line = SystemLogLineStart(door.settings.Type, door.session.LogDate, door.clock.Now());
  if (door.settings.Type == BbsType::kRemoteAccess) {
    line += "  RA0" + NumberText(door.settings.NodeNumber);
  }
  return line + "  Download counter of " + std::string(name) +
         " not raised: " + std::string(listPath) +
         (error == kPermissionDenied ? " in use by another node" : " cannot be written");
}

bool SameListFile(std::string_view a, std::string_view b) {
  const std::filesystem::path x = HostPath(a), y = HostPath(b);
  std::error_code error;
  if (std::filesystem::exists(x, error) && std::filesystem::exists(y, error)) {
    return std::filesystem::equivalent(x, y, error);
  }
  return x == y;
}

// Where a counter goes that was booked on the list at `fromList` when that list no longer
// names file `name` (the sysop moved it to another area after the caller tagged it): the
// list of the first other area (of all areas) whose download directory holds the file,
// with the same date and size while the old area's directory still holds it too (the move
// deletes it last). Nothing when no area does.
std::optional<std::string> ListOfMovedFile(const TransferSession& door, std::string_view fromList,
                                           std::string_view name) {
  const std::string file(name);
  if (!IsValidDosName(file)) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> areas;  // download directory, list
  for (const AllArea& a : door.areas.All) areas.emplace_back(a.DlPath, a.FilesBbsPath);
  for (const AccessibleArea& a : door.areas.Accessible) {
    areas.emplace_back(a.DlPath, a.FilesBbsPath);
  }
  std::string fromDir;
  for (const auto& [directory, list] : areas) {
    if (SameListFile(list, fromList)) {
      fromDir = directory;
      break;
    }
  }
  for (const auto& [directory, list] : areas) {
    if (SameListFile(list, fromList)) continue;
    if (!fromDir.empty() && SameHostDirectory(directory, fromDir)) continue;
    if (!FileExists(directory + file)) continue;
    if (fromDir.empty() || !FileExists(fromDir + file)) return list;
    if (SameDateAndSize(fromDir + file, directory + file)) return list;
    // Deleted by the move between the two looks.
    if (!FileExists(fromDir + file)) return list;
  }
  return std::nullopt;
}

// True when every file of `names` is in the download directory of an area whose list is
// `list`: its entry is then most likely in the list, and its counter may wait in the
// list's journal (a file the sysop moved away is not there, and is looked for elsewhere
// when the list has no entry for it).
bool FilesInTheirArea(const TransferSession& door, std::string_view list,
                      const std::vector<std::string>& names) {
  for (const AccessibleArea& area : door.areas.Accessible) {
    if (!SameListFile(area.FilesBbsPath, list)) continue;
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& name) { return FileExists(area.DlPath + name); });
  }
  return false;
}

}  // namespace

void UpdateDownloadCounter(TransferSession& door, std::string_view listPath, std::string_view name,
                           int64_t waitMs) {
  RewriteListLocked(
      door, listPath, [name](std::string_view line) { return RaiseDownloadCounter(line, name); },
      waitMs);
}

void BookDownloadCounters(TransferSession& door) {
  std::vector<PendingCounter> pending = std::move(door.transfer.PendingCounters);
  door.transfer.PendingCounters.clear();
  // One rewrite (or one journal append) for each list, its names in booking order.
  std::exception_ptr firstError;
  // A file the sysop moved to another area since it was tagged is booked again, in its new
  // area's list (a few times at most: it may move on, or back, meanwhile).
  constexpr int kMostForwards = 4;
  std::map<std::string, int> forwarded;
  while (!pending.empty()) {
    const std::string list = pending.front().ListPath;
    std::vector<ListChange> changes;
    std::vector<std::string> names;
    std::erase_if(pending, [&](const PendingCounter& p) {
      if (p.ListPath != list) return false;
      changes.push_back(ListChange{ListChangeKind::kRaiseCounter, p.Name});
      names.push_back(p.Name);
      return true;
    });
    try {
      std::vector<ListChange> missed;
      ChangeListOrJournal(door, list, changes, false, &missed, FilesInTheirArea(door, list, names));
      for (const ListChange& change : missed) {
        int& forwards = forwarded[UpperAscii(change.Text)];
        if (forwards >= kMostForwards) continue;
        if (const std::optional<std::string> moved = ListOfMovedFile(door, list, change.Text)) {
          ++forwards;
          pending.push_back(PendingCounter{*moved, change.Text});
        }
      }
    } catch (const DosError& e) {
      // Neither the list nor its journal could be written: the system log says which
      // counters were not raised.
      if (!IsSharingError(e.number())) {
        if (!firstError) firstError = std::current_exception();
        continue;
      }
      for (const std::string& name : names) {
        try {
          WriteSystemLogLine(door, CounterDroppedLogLine(door, list, name, e.number()));
        } catch (const DosError&) {
          if (!firstError) firstError = std::current_exception();
        }
      }
    }
  }
  if (firstError) std::rethrow_exception(firstError);
}

std::string DownloadSystemLogLine(const TransferSession& door, const TransferredFile& file,
                                  bool free) {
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

std::string DownloadLogLine(const TransferSession& door, const TransferredFile& file, bool free) {
  const DosDateTime now = door.clock.Now();
  const std::string& logDate = door.session.LogDate;
  if (door.settings.Type == BbsType::kQuickBbs) {
    return logDate + " " + TimeHhMm(now) + "  Download " + (free ? "(Free D/L)" : "") + " " +
           file.Path + ", " + file.SizeText + " bytes " + door.session.CallerName;
  }
  return "> " + logDate.substr(0, 6) + " " + TimeHhMmSs(now) + " " + " " + file.Path + ", " +
         file.SizeText + " bytes - " + door.session.CallerName;
}

void AccountDownload(TransferSession& door, const TransferredFile& sent) {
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

  // A log line that cannot be written (a missing directory, a full disk, a share error)
  // stops neither the other log nor the caller's statistics; the first such error is
  // raised once the file is booked.
  std::exception_ptr logError;
  if (door.settings.FilesCounter != "D" && !listPath.empty() && FileExists(listPath)) {
    door.transfer.PendingCounters.push_back(PendingCounter{listPath, name});
    // Booked now, or with the rest of the batch at its end.
    if (!door.transfer.BatchOfCounters) BookDownloadCounters(door);
  }

  if (door.transfer.TapeFilesRestored) RemoveRestoredFiles(door);

  if (door.transfer.SentCount < 1) {
    bookkeeping.reset();  // the pause waits for the caller: a dropped line must end it
    SendText(door, Crlf);
    FileNotSent(door);
    if (logError) std::rethrow_exception(logError);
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

  try {
    WriteSystemLogLine(door, DownloadSystemLogLine(door, file, free));
  } catch (const DosError&) {
    if (!logError) logError = std::current_exception();
  }
  try {
    AppendSystemLogLine("Download.log", DownloadLogLine(door, file, free));
  } catch (const DosError&) {
    if (!logError) logError = std::current_exception();
  }

  ++door.user.UserDownloads;
  if (!free) {
    door.user.UserDownK += file.Kilobytes;
    door.user.UserTodayK += file.Kilobytes;
  }
  BookDownloadForCaller(door, free ? 0 : file.Kilobytes, 1);
  if (logError) std::rethrow_exception(logError);
}

void FileNotSent(TransferSession& door) {
  SendText(door, "\n\rFile not Sent...");
  Pause(door);
}

}  // namespace morva
