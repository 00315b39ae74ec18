/*
 * Turns what the caller wants to download into a batch: the text of a list file on disk plus the
 * argument and sizes the transfer works from. DownloadFiles loops over rounds, and
 * CollectDownloads gives each one a fresh Request, whose Collect takes either the tagged files or
 * names typed at prompts. A typed name or wildcard match goes through CheckFile, and Accept
 * appends those that pass to the list. The list must be deleted before the first append. Collect
 * fills the batch only at its end, so a request broken off earlier leaves it empty.
 */
#include "door/transfers/download_request.h"

#include "door/areas/tags.h"
#include "door/session/console.h"
#include "door/session/external.h"
#include "door/session/guard.h"
#include "door/session/leave.h"
#include "door/session/shared_file.h"
#include "door/transfers/protocol_choice.h"
#include "door/transfers/tape_restore.h"
#include "formats/bbs_files.h"
#include "formats/text.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"

namespace morva {

namespace {

// Takes the hour from the first two characters and the minute from the fourth and fifth, skipping
// the separator unchecked, so the hour needs two digits. "18:30" gives 18 * 60 + 30 = 1110; a text
// of three characters or fewer counts as minute 0.
int64_t MinuteOfDay(std::string_view hhmm) {
  const std::string text(hhmm);
  const int64_t hour = BasicVal(text.substr(0, 2));
  const int64_t minute = text.size() > 3 ? BasicVal(text.substr(3, 2)) : 0;
  return hour * 60 + minute;
}

// The estimated minutes for `bytes` at the caller's speed (baud / 12 bytes a second),
// whole-number divisions; below 1 counts as 1.
int64_t EstimatedMinutes(uint64_t bytes, int64_t baud) {
  // A speed below 12 would give a divisor of 0, so it counts as one byte a second. At 2400 baud,
  // 1,000,000 bytes take 1,000,000 / 200 / 60 = 83 minutes.
  const uint64_t perSecond = baud >= 12 ? static_cast<uint64_t>(baud / 12) : 1;
  const auto minutes = static_cast<int64_t>(bytes / perSecond / 60);
  return minutes < 1 ? 1 : minutes;
}

bool HoldsPathCharacter(std::string_view name) {
  return name.find_first_of("\\:/") != std::string_view::npos;
}

bool IsWildcardName(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// The answer of CheckFile. Only kAccepted uses up one of the numbered prompts; after kRefused the
// same number is asked again.
enum class Checked { kAccepted, kRefused, kRatioExceeded };

// One request in progress.
class Request {
 public:
  Request(TransferSession& door, DownloadBatch& batch, float ratio)
      : door_(door), c_(door.colors), batch_(batch), ratio_(ratio) {}

  bool Collect();

 private:
  // Directory numbers run through the accessible areas first; a number past them means the tape
  // directory. With 3 areas and a DownloadDirCount of 4, numbers 0 to 2 are areas and 3 is the
  // tape. The larger of the two counts is taken so that no accessible area is left out of a
  // search.
  int64_t DirectoryCount() const {
    return std::max<int64_t>(door_.areas.DownloadDirCount,
                             static_cast<int64_t>(door_.areas.Accessible.size()));
  }
  std::string Directory(int64_t k) const {
    const auto index = static_cast<size_t>(k);
    if (index < door_.areas.Accessible.size()) return door_.areas.Accessible[index].DlPath;
    return door_.areas.TapeDlPath;
  }
  // A number past the areas, the tape directory, is not free, so its files go through the limits.
  bool FreeDirectory(int64_t k) const {
    const auto index = static_cast<size_t>(k);
    return index < door_.areas.Accessible.size() && door_.areas.Accessible[index].FreeArea == "Y";
  }

  // Fills batch_ from the tag list and returns true, or returns false to go on to the typed names.
  // The entries do not pass through CheckFile. Needs at least one tag, which Collect checks first,
  // because the one-file case reads entry TagCount - 1.
  bool TakeTaggedFiles();
  Checked CheckFile(int64_t k, const FoundFile& found);
  void Accept(const std::string& path, uint32_t size);
  bool NextMatch();
  void NotFound(const std::string& name, bool wildcard);
  bool ListedAnywhere(const std::string& name);
  void RestoreFromTape(const std::string& name);

  TransferSession& door_;
  const ColorValues& c_;
  DownloadBatch& batch_;
  const float ratio_;

  // Bytes of the accepted files that are not free, plus the candidate's while CheckFile is testing
  // it. accepted_ below counts free files as well.
  uint64_t combined_ = 0;
  int64_t accepted_ = 0;
  std::string lastPath_;
  uint32_t lastSize_ = 0;

  // The wildcard search: on while its matches are offered one by one.
  bool searching_ = false;
  std::string pattern_;
  // The directory number being searched. searchStarted_ tells whether search_ is already under way
  // there, and so whether NextMatch must call FindFirst or FindNext.
  int64_t searchArea_ = 0;
  bool searchStarted_ = false;
  DirectorySearch search_;
};

bool Request::TakeTaggedFiles() {
  TagList& tags = door_.tags;
  SendText(door_, c_.ColorCyan + Crlf + "Download Tagged files? Y/N>");
  const std::string key = GetKey(door_);
  SendText(door_, key);
  if (UpperAscii(key) != "Y") return false;
  const int64_t filesAllowed = door_.protocol.FilesAllowed;
  if (filesAllowed > 1) {
    // Written in one go for all tags, while typed names are appended one at a time by Accept.
    DosFile list = DosFile::Open(DownloadListPath(door_), OpenMode::kOutput);
    uint64_t total = 0;
    for (int64_t i = 0; i < tags.TagCount; ++i) {
      const TagEntry& entry = tags.Entries[static_cast<size_t>(i)];
      list.WriteLine(HostPath(RightTrim(entry.Path)));
      total += entry.Size;
    }
    list.Close();
    batch_.Argument = "@" + DownloadListPath(door_);
    batch_.CombinedSize = total;
    batch_.AccountedSize = total;
    return true;
  }
  // A one-file protocol gets the last tag only. AccountDownload relies on this choice: it removes
  // the last entry after the transfer, and the other tags stay for later.
  if (filesAllowed == 1) {
    const TagEntry& last = tags.Entries[static_cast<size_t>(tags.TagCount - 1)];
    batch_.Argument = last.Path;
    batch_.CombinedSize = last.Size;
    batch_.AccountedSize = last.Size;
    return true;
  }
  // With a bound below 1 the prompt loop in Collect does not run either, so the request ends
  // without a batch.
  return false;
}

// Tests one found file from directory number `k` against the limits and accepts it if they hold.
// The path keeps the padding of the name; Accept trims it for the list.
Checked Request::CheckFile(int64_t k, const FoundFile& found) {
  const std::string name = GetFoundFileInfo(found).name;  // padded to 12
  const std::string path = Directory(k) + name;
  const uint32_t size = found.size;
  SendText(door_, c_.ColorBrightCyan + RightTrim(name) + " " + c_.ColorBrightRed +
                      NumberWithLeadingBlank(size) + c_.ColorBrightCyan + " Bytes" + Crlf);

  // Leaves before combined_ is raised, so a free file adds nothing to the time estimate or the
  // daily sum of the files after it.
  if (FreeDirectory(k)) {
    SendText(door_, c_.ColorBrightGreen +
                        "This is a free file! It will not be counted against your D/L limits!" +
                        Crlf + Crlf);
    Accept(path, size);
    return Checked::kAccepted;
  }

  const SessionValues& s = door_.session;
  // All three conditions must hold. With a RatioGrace of 5 and a FileRatio of 10, a ratio of 12.5
  // is refused once 5 downloads are on record, but not at 4; a ratio of exactly 10 passes.
  if (!s.RatioExempt && door_.user.UserDownloads >= door_.settings.RatioGrace &&
      static_cast<float>(door_.settings.FileRatio) < ratio_) {
    SendText(door_, c_.ColorBrightRed + Crlf +
                        "Sorry Your Upload/Download Ratio has been exceeded, Upload a few good "
                        "programs!" +
                        Crlf);
    Pause(door_);
    return Checked::kRatioExceeded;
  }

  // The limits apply to the batch as a whole, so the candidate is added before the tests and each
  // refusal takes it off again. With 600,000 bytes accepted, another 300,000 at 2400 baud make 75
  // minutes; with 70 left the file is refused and combined_ returns to 600,000.
  combined_ += size;
  const int64_t minutes = EstimatedMinutes(combined_, s.ConnectBaud);
  SendText(door_, c_.ColorYellow + "Combined Transfer Size" + c_.ColorWhite +
                      NumberWithLeadingBlank(static_cast<int64_t>(combined_)) + c_.ColorBrightRed +
                      " Total Time:" + c_.ColorWhite + NumberWithLeadingBlank(minutes) + Crlf +
                      Crlf);
  if (minutes > s.TimeLeft) {
    SendText(door_,
             c_.ColorBrightMagenta + "Sorry, not enough time left for this File..." + Crlf + Crlf);
    Pause(door_);
    combined_ -= size;
    // A refusal also ends a wildcard search, so the next prompt asks for a name instead of
    // offering further matches.
    searching_ = false;
    return Checked::kRefused;
  }
  // Whole kilobytes, rounded down, and an equal amount passes: 11,263 bytes count as 10 and fit an
  // allowance of 10.
  if (static_cast<int64_t>(combined_ / 1024) > s.DailyKLeft) {
    SendText(door_, c_.ColorBrightRed + "Sorry, This File Will Exceed Your Daily Download Limit.." +
                        Crlf + Crlf);
    Pause(door_);
    combined_ -= size;
    searching_ = false;
    return Checked::kRefused;
  }
  Accept(path, size);
  return Checked::kAccepted;
}

// Appends to the list that Collect deleted at the start. The last path and size are kept because a
// one-file protocol is given the file itself, not the list.
void Request::Accept(const std::string& path, uint32_t size) {
  DosFile list = DosFile::Open(DownloadListPath(door_), OpenMode::kAppend);
  list.WriteLine(HostPath(RightTrim(path)));
  list.Close();
  lastPath_ = path;
  lastSize_ = size;
  ++accepted_;
}

// Moves to the next match, going on to the following directory when one runs out. The position
// survives between calls, so the search resumes after each prompt. On true, search_.Current() is
// the match and searchArea_ the directory it lies in, which CheckFile needs; false means no
// directory is left.
bool Request::NextMatch() {
  for (;;) {
    bool found;
    if (!searchStarted_) {
      if (searchArea_ >= DirectoryCount()) return false;
      found = search_.FindFirst(Directory(searchArea_) + pattern_);
      searchStarted_ = true;
    } else {
      found = search_.FindNext();
    }
    if (found) return true;
    ++searchArea_;
    searchStarted_ = false;
  }
}

// Compares only the start of each line, with case: "GAME.ZIP" matches a line that begins with it,
// whatever follows. Lists that do not exist are passed over.
bool Request::ListedAnywhere(const std::string& name) {
  for (const AccessibleArea& area : door_.areas.Accessible) {
    if (!FileExists(area.FilesBbsPath)) continue;
    DosFile list = OpenWhenFree(door_, area.FilesBbsPath, OpenMode::kInput, ShareMode::kShared);
    list.KeepInnerCtrlZ();
    std::string line;
    while (list.ReadLine(line)) {
      if (line.compare(0, name.size(), name) == 0) return true;
    }
  }
  return false;
}

// Runs the tape program for one name and judges success by the file being in TapeDir afterwards.
// The file does not join the batch: the caller has to type its name again. TapeFilesRestored makes
// AccountDownload call RemoveRestoredFiles later.
void Request::RestoreFromTape(const std::string& name) {
  SendText(door_, c_.ColorBrightCyan + Crlf +
                      "File Restoration will take a few minutes...Please be patient..." + Crlf);
  WriteSystemLogLine(door_, door_.session.LogDate + " " + TimeHhMm(door_.clock.Now()) +
                                "  Attempted Tape Restore of " + name);
  // The name is written and the list closed before the program starts, and the entry is taken back
  // only if nothing was restored in this session.
  const std::string restored = TapeRestoreListName(door_);
  {
    DosFile list = DosFile::Open(restored, OpenMode::kAppend);
    list.WriteLine(name);
    list.Close();
  }
  // The name (a caller's typed name) reaches the tape program beside the command.
  RunDetachedProgram(door_, WithFileValue(door_.settings.TapeCommand, name, " "));
  SendText(door_, c_.ColorCyan + "Returned from Tape Backup" + Crlf);
  if (FileExists(door_.settings.TapeDir + name)) {
    SendText(door_, c_.ColorBrightCyan + "Re-Enter Filename, Restore Was successful" + Crlf);
    door_.transfer.TapeFilesRestored = true;
  } else {
    SendText(door_, c_.ColorBrightRed + "File not found on Tape!" + Crlf);
    // Files an earlier restore of this session brought back stay listed, so that they are
    // still removed after the transfer.
    if (!door_.transfer.TapeFilesRestored) DeleteFile(restored);
  }
  Pause(door_);
}

// Ends a failed lookup, with a tape restore on offer for a plain name when TapeSupport is "E". The
// name must stand in an area's list before the tape program is run for it.
void Request::NotFound(const std::string& name, bool wildcard) {
  SendText(door_, c_.ColorBrightRed + "End Of File Search...." + Crlf);
  if (wildcard) return;
  if (door_.settings.TapeSupport != "E") return;
  SendText(door_, c_.ColorCyan + "File may be off line," + Crlf + c_.ColorWhite +
                      "Do You Wish to Attempt To Retrieve File from Tape Drive Y/N ?  ");
  const std::string key = GetKey(door_);
  SendText(door_, Crlf);
  if (UpperAscii(key) != "Y") return;
  if (!ListedAnywhere(name)) {
    SendText(door_, c_.ColorBrightRed + Crlf + "File not Listed in directory!" + Crlf);
    return;
  }
  RestoreFromTape(name);
}

bool Request::Collect() {
  const DoorSettings& settings = door_.settings;
  // Accept appends, so a list left from the last request would send its files again.
  DeleteFile(DownloadListPath(door_));
  if (!door_.session.HoursExempt && !WithinDownloadHours(settings, door_.clock.Now())) {
    RefuseTransferHours(door_);
  }

  ClearScreen(door_);
  const int64_t bound = door_.protocol.FilesAllowed;
  SendText(door_, c_.ColorBrightCyan + "With " + door_.protocol.Name + ", You may D/L up to" +
                      c_.ColorWhite + NumberWithLeadingBlank(bound) + c_.ColorBrightCyan + " File" +
                      (bound > 1 ? "s" : "") + Crlf);
  if (door_.tags.TagCount > 0 && TakeTaggedFiles()) return true;

  SendText(door_, "Wildcards Accepted, ." + settings.ArchiveExt + " file ext assumed" + Crlf +
                      "Press ENTER when Finished " + c_.ColorCyan +
                      "or /C to Change Default Protocol" + Crlf + Crlf);

  int64_t i = 1;
  // `i` rises only on acceptance, so a mistyped, missing or refused name costs no slot. While a
  // search is on, the prompt is shown but no name is read, and the next match follows.
  while (i <= bound) {
    SendText(door_, c_.ColorBrightBlue + "Enter Filename #" + NumberWithLeadingBlank(i) + " >");
    if (!searching_) {
      std::string name = UpperAscii(InputLine(door_, "", 12, c_.ColorHighlight));
      if (name.empty()) break;
      if (name == "/C") {
        ChooseProtocol(door_);
        continue;
      }
      if (HoldsPathCharacter(name)) continue;
      const bool wildcard = IsWildcardName(name);
      // "GAME" becomes "GAME.ZIP" when ArchiveExt is "ZIP". The length is tested after this, since
      // the extension can push a name past the 12 characters of an 8.3 name: "LONGNAME1" becomes
      // 13 long.
      if (name.find('.') == std::string::npos) name += "." + settings.ArchiveExt;
      if (name.size() > 12) {
        NotFound(name, wildcard);
        continue;
      }
      if (!wildcard) {
        bool found = false;
        Checked result = Checked::kRefused;
        // The first directory that holds the name decides; if the file is refused there, later
        // directories are not tried.
        for (int64_t k = 0; k < DirectoryCount() && !found; ++k) {
          FoundFile file;
          if (!FindFile(Directory(k) + name, file)) continue;
          found = true;
          result = CheckFile(k, file);
        }
        if (!found) {
          NotFound(name, false);
        } else if (result == Checked::kRatioExceeded) {
          return false;
        } else if (result == Checked::kAccepted) {
          ++i;
        }
        continue;
      }
      SendText(door_, c_.ColorBrightGreen + "Searching For " + c_.ColorWhite + name + Crlf);
      searching_ = true;
      pattern_ = name;
      // Both search fields still hold the place where an earlier pattern stopped, so they must be
      // reset for the new one to begin at the first directory.
      searchArea_ = 0;
      searchStarted_ = false;
    }

    // The wildcard search offers its matches one by one.
    for (;;) {
      // "Y" and "N" leave this loop with the search still on, so the outer loop comes back for the
      // next match if slots remain. A key other than Y, N or Q goes straight to the next match.
      if (!NextMatch()) {
        SendText(door_, c_.ColorBrightRed + "End Of File Search...." + Crlf);
        searching_ = false;
        break;
      }
      const FoundFile match = search_.Current();
      SendText(door_, c_.ColorYellow + RightTrim(GetFoundFileInfo(match).name) + " " +
                          NumberWithLeadingBlank(match.size) + " Bytes" + Crlf);
      SendText(door_, c_.ColorCyan + "Download This File? " + c_.ColorWhite + "Y" + c_.ColorCyan +
                          "/" + c_.ColorWhite + "N" + c_.ColorCyan + "/" + c_.ColorWhite + "Q" +
                          c_.ColorBrightCyan + " >");
      const std::string key = UpperAscii(GetKey(door_));
      SendText(door_, Crlf);
      if (key == "Y") {
        const Checked result = CheckFile(searchArea_, match);
        // Gives up the whole request, files already accepted included, as batch_ has not been
        // filled yet.
        if (result == Checked::kRatioExceeded) return false;
        if (result == Checked::kAccepted) ++i;
        break;
      }
      if (key == "N") {
        SendText(door_, Crlf);
        break;
      }
      // Ends the search but not the request: the caller can type another name, or press ENTER to
      // send what was accepted.
      if (key == "Q") {
        searching_ = false;
        break;
      }
    }
  }

  if (accepted_ == 0) return false;
  // One file is passed by its own path, several as "@" and the path of the list. For several, the
  // sizes leave out free files: 200,000 free bytes and 300,000 others give 300,000.
  if (door_.protocol.FilesAllowed == 1) {
    batch_.Argument = lastPath_;
    batch_.AccountedSize = lastSize_;
  } else {
    batch_.Argument = "@" + DownloadListPath(door_, /*upperCase=*/true);
    batch_.AccountedSize = combined_;
  }
  batch_.CombinedSize = combined_;
  // Typed names replace the tags. If tags stayed, AccountDownload would take the last one off
  // after a one-file transfer, although a typed file was sent.
  ResetTagCount(door_.tags);
  return true;
}

}  // namespace

// `upperCase` changes the file name only; BbsPath keeps its spelling.
std::string DownloadListPath(const TransferSession& door, bool upperCase) {
  const DoorFileNames& named = door.files;
  std::string name = "dl.lst";
  // Nodes that share one configuration (and so BbsPath) each keep their own list.
  if (named.Node || !named.DropFile.empty()) {
    name = "dl" + NumberText(door.settings.NodeNumber) + ".lst";
  }
  return door.settings.BbsPath + (upperCase ? UpperAscii(name) : name);
}

bool WithinDownloadHours(const DoorSettings& settings, const DosDateTime& now) {
  const int64_t minute = static_cast<int64_t>(now.hour) * 60 + now.minute;
  const int64_t start = MinuteOfDay(settings.DlHoursStart);
  const int64_t end = MinuteOfDay(settings.DlHoursEnd);
  // From 22:00 (1320) to 06:00 (360), 23:30 (1410) passes the first test and 05:59 (359) the
  // second, while 06:00 fails both. Equal start and end fall through to the next line, which then
  // allows no minute at all.
  if (end < start) return minute >= start || minute < end;
  return minute >= start && minute < end;
}

void RefuseTransferHours(TransferSession& door) {
  const ColorValues& c = door.colors;
  SendText(door, Crlf + Crlf);
  SendText(door, c.ColorBrightRed + "Sorry File Transfers are only allowed between " +
                     c.ColorWhite + door.settings.DlHoursStart + c.ColorBrightRed + " and " +
                     c.ColorWhite + door.settings.DlHoursEnd + Crlf);
  // Holds the message on screen before the session goes back to the BBS. Collect counts on this
  // function not returning, as it has no exit of its own after the call.
  Pause(door);
  ReturnToBbs(door);
}

// Clears `batch` first, so that a false result leaves nothing of an earlier one in it. The new
// Request starts with no accepted files and no search.
bool CollectDownloads(TransferSession& door, DownloadBatch& batch, float ratio) {
  batch = DownloadBatch{};
  Request request(door, batch, ratio);
  return request.Collect();
}

// Goes round again only when the transfer ends with kAnotherOne. The same `ratio` serves every
// round, while the time left and the daily allowance are read afresh from the session for each
// file.
Place DownloadFiles(TransferSession& door, float ratio) {
  for (;;) {
    DownloadBatch batch;
    if (!CollectDownloads(door, batch, ratio)) return Place::kMainMenu;
    if (RunDownloadTransfer(door, batch) != DownloadEnd::kAnotherOne) return Place::kMainMenu;
  }
}

}  // namespace morva
