/*
 * Runs the dialogue before an upload: finds the target directory, collects acceptable file names
 * with their descriptions, and hands over to the transfer. Both entry points end in UploadFiles,
 * one with the configured directory, the other with that of the listed area. The steps share
 * door.transfer: an UploadScope fills in the directory and empties the name list, CollectNames
 * appends to the list, and RunUploadTransfer has to be called while that scope is still alive. A
 * typed name first passes UploadNameForm, whose upper-case result the duplicate, unwanted and
 * reserved checks then compare.
 */
#include "door/transfers/upload_request.h"

#include "door/session/console.h"
#include "door/session/shared_file.h"
#include "door/transfers/protocol_choice.h"
#include "door/transfers/upload_processing.h"
#include "door/transfers/upload_transfer.h"
#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

// Path separators and wildcards are refused because an accepted name is joined to directories and
// its base to a search pattern. The dot is absent from the set since UploadNameForm counts dots
// itself. Bytes from 128 up pass, which needs the unsigned parameter: as negative values they
// would fall under the first test.
bool ForbiddenInName(unsigned char c) {
  if (c < 32 || c == 127) return true;
  return std::string_view(" \"*+,/:;<=>?[\\]|").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// The "F" check: an area's list holds an entry of the same base name.
bool ListedInAnArea(TransferSession& door, const std::string& name) {
  // For "GAME.ZIP" p is 5, so a list line "Game.arj ..." gives "GAME." and matches. Keeping the
  // dot in the comparison stops "GAME" from matching "GAMES.ZIP".
  const size_t p = name.find('.') + 1;  // the name's base and its "."
  for (const AllArea& area : door.areas.All) {
    if (area.FilesBbsPath.empty() || !FileExists(area.FilesBbsPath)) continue;
    DosFile list = OpenWhenFree(door, area.FilesBbsPath, OpenMode::kInput, ShareMode::kShared);
    std::string line;
    while (list.ReadLine(line)) {
      if (line.size() < p) continue;
      const size_t dot = line.find('.');
      if (dot == std::string::npos) continue;
      if (UpperAscii(line.substr(0, dot + 1)) == name.substr(0, p)) return true;
    }
  }
  return false;
}

// The "D" check: a file of the same base name in an area's download directory.
bool StoredInAnArea(const TransferSession& door, const std::string& name) {
  const std::string base = name.substr(0, name.find('.'));
  for (const AllArea& area : door.areas.All) {
    // An area marked "N" is not searched, so a file stored there does not make the name a
    // duplicate here; ListedInAnArea makes no such exception.
    if (area.GlobalSearch == "N") continue;
    DirectorySearch search;
    if (search.FindFirst(area.DlPath + base + ".*")) return true;
  }
  return false;
}

// The names already entered and the upload directory are compared by full name, the areas by base
// name only. GAME.ARJ can therefore follow GAME.ZIP in one request, yet either is refused when an
// area holds GAME with another extension. Any DupeCheckType other than "F" selects the file
// search.
bool IsDuplicate(TransferSession& door, const std::string& name, const std::string& directory) {
  for (const UploadName& taken : door.transfer.UploadNames) {
    if (taken.Name == name) return true;
  }
  if (FileExists(directory + name)) return true;
  return door.settings.DupeCheckType == "F" ? ListedInAnArea(door, name)
                                            : StoredInAnArea(door, name);
}

// The names and descriptions; false when the caller left at the first name.
bool CollectNames(TransferSession& door, const std::string& directory) {
  const ColorValues& c = door.colors;
  const DoorSettings& settings = door.settings;
  // "/C" in the middle changes the protocol, not the number of prompts.
  const int64_t prompts = door.protocol.FilesAllowed;
  SendText(door, c.ColorBrightMagenta + "With " + c.ColorBrightCyan + door.protocol.Name +
                     c.ColorBrightMagenta + " You may upload up to" +
                     NumberWithLeadingBlank(prompts) + " file" + (prompts > 1 ? "s" : "") +
                     " at a time");
  SendText(door, Crlf + c.ColorWhite + settings.ArchiveExt + c.ColorBrightGreen +
                     " File extension is assumed" + Crlf);
  SendText(door, Crlf + c.ColorWhite + " Enter /C to change protocol" + Crlf);

  int64_t i = 1;
  // The counter moves only when a name is accepted, so a refused name or "/C" brings the same
  // prompt number again.
  while (i <= prompts) {
    const std::string typed = UpperAscii(RightTrim(InputLine(
        door, Crlf + c.ColorBrightBlue + "Enter Filename #" + NumberWithLeadingBlank(i) + " >", 12,
        c.ColorHighlight)));
    if (typed.empty()) {
      // A blank answer at the first prompt gives up the upload; at a later one it ends the list
      // and keeps the names entered so far.
      if (i == 1) return false;
      break;
    }
    if (typed == "/C") {
      ChooseProtocol(door);
      continue;
    }
    const std::optional<std::string> form = UploadNameForm(typed, settings.ArchiveExt);
    if (!form) continue;
    const std::string& name = *form;
    SendText(door, c.ColorBrightCyan + "Checking for " + name + ", Please Wait...");
    if (IsDuplicate(door, name, directory)) {
      SendText(door, c.ColorBrightRed + Crlf + "File already Exists! Thanks anyway...");
      continue;
    }
    if (IsUnwantedUpload(name) || IsReservedUploadName(door, name)) {
      SendText(door, c.ColorBrightRed + Crlf + "Unwanted File! Thanks anyway...");
      continue;
    }
    SendText(door, Crlf + c.ColorYellow + "Filename does not Exist, " + c.ColorBrightCyan +
                       "OK To Upload..." + Crlf);
    UploadName entry;
    entry.Name = name;
    entry.Description = EnterDescription(door, name);
    if (settings.PrivateUploads == "E") {
      const std::string answer =
          InputLine(door, Crlf + c.ColorCyan + "Is this a Private upload for Sysop Only? Y/N>", 1,
                    c.ColorCyan);
      entry.Private = UpperAscii(answer) == "Y";
    }
    // Added only once its description is complete; from here on IsDuplicate refuses the same name
    // at the next prompts.
    door.transfer.UploadNames.push_back(std::move(entry));
    ++i;
  }
  return true;
}

// Clears the request's marks however the upload ends.
class UploadScope {
 public:
  UploadScope(TransferSession& door, std::string_view directory) : door_(door) {
    // The trailing backslash matters because names are appended to this directory directly.
    door.transfer.UploadDirectory = WithTrailingBackslash(directory);
    door.transfer.UploadNames.clear();
  }
  // Also runs when an error is thrown out of UploadFiles, so no directory or names of this request
  // stay behind in the session.
  ~UploadScope() {
    door_.transfer.UploadDirectory.clear();
    door_.transfer.UploadNames.clear();
  }
  UploadScope(const UploadScope&) = delete;
  UploadScope& operator=(const UploadScope&) = delete;

 private:
  TransferSession& door_;
};

}  // namespace

// Turns typed text into an upper-case 8.3 name, or returns nothing when it cannot be one. With
// "ZIP" as archiveExt, "game " becomes "GAME.ZIP"; only trailing blanks are forgiven, as a blank
// elsewhere is a forbidden character.
std::optional<std::string> UploadNameForm(std::string_view typed, std::string_view archiveExt) {
  std::string name = UpperAscii(RightTrim(typed));
  for (const char ch : name) {
    if (ForbiddenInName(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  const size_t dot = name.find('.');
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) {
    return std::nullopt;
  }
  // The position counts from 0: in "ABCDEFGH.ZIP" the dot is at 8, and 8 + 1 = 9 passes, while a
  // base of nine characters gives 10 and is refused.
  if (dot != std::string::npos && dot + 1 > 9) return std::nullopt;
  if (dot == std::string::npos && name.size() > 8) return std::nullopt;
  if (dot == std::string::npos) name += "." + UpperAscii(archiveExt);
  if (name.size() > 12) return std::nullopt;
  // A name no directory search would find again (".ZIP", "A.", "A.ZIPX") is no upload name.
  if (!IsValidDosName(name)) return std::nullopt;
  return name;
}

// Entries of the table must be upper case, since the name is raised before it is compared.
bool IsReservedUploadName(const TransferSession& door, std::string_view name) {
  const std::string upper = UpperAscii(name);
  static constexpr std::string_view kOwnFiles[] = {
      "FILES.BBS",  "MORVA.CNF",  "PROTOCOL.MV",  "FLSEARCH.MV", "DEFAULT.MV",   "DL.LST",
      "TEMP.LST",   "FILE.LST",   "DOWNLOAD.LOG", "UPLOADS.LOG", "ERROR.MV",     "MORVA.ANS",
      "MORVA.ASC",  "HELP.MV",    "UPLOAD.ANS",   "UPLOAD.ASC",  "EXITINFO.BBS", "DOOR.SYS",
      "DOOR32.SYS", "CALLERS.DB", "DL.BAT",       "S.BAT",
  };
  for (const std::string_view own : kOwnFiles) {
    if (upper == own) return true;
  }
  // The length test keeps start and end from overlapping in a short name and keeps the subtraction
  // below from wrapping around.
  const auto framed = [&upper](std::string_view start, std::string_view end) {
    return upper.size() >= start.size() + end.size() && upper.rfind(start, 0) == 0 &&
           upper.substr(upper.size() - end.size()) == end;
  };
  // Every DORINFO drop file, and the batch list of every node (dl<node>.lst).
  if (framed("DORINFO", ".DEF")) return true;
  // The first non-digit after "DL" must be the dot of ".LST": in "DL12.LST" it is at 4, which is 8
  // - 4. "DLX.LST" stops at 2 instead of 3 and is not reserved.
  if (framed("DL", ".LST") && upper.find_first_not_of("0123456789", 2) == upper.size() - 4) {
    return true;
  }
  // Only the file name part of a configured path counts, so the name is reserved whichever
  // directory the upload goes to. An unset path reserves nothing.
  const auto named = [&upper](std::string_view path) {
    return !path.empty() && UpperAscii(DosNamePart(RightTrim(path))) == upper;
  };
  for (const AllArea& area : door.areas.All) {
    if (named(area.FilesBbsPath)) return true;
  }
  return named(door.session.DszLogPath) || named(door.settings.BbsLogPath) ||
         named(door.files.ConfigFile) || named(door.files.ProtocolFile) ||
         named(door.files.DropFile);
}

// Each line of file.lst is one whole name, compared without wildcards. Only the line is raised to
// upper case, so the caller must pass an upper-case name; without the list nothing is unwanted.
bool IsUnwantedUpload(std::string_view name) {
  if (!FileExists("file.lst")) return false;
  DosFile list = DosFile::Open("file.lst", OpenMode::kInput, ShareMode::kShared);
  std::string line;
  while (list.ReadLine(line)) {
    if (UpperAscii(RightTrim(line)) == name) return true;
  }
  return false;
}

Place UploadFiles(TransferSession& door, std::string_view directory) {
  const ColorValues& c = door.colors;
  UploadScope scope(door, directory);
  // Found before the caller types a name, not after the last description.
  if (!DirectoryExists(door.transfer.UploadDirectory)) {
    throw DosError(kPathNotFound, "upload directory " + door.transfer.UploadDirectory);
  }
  ClearScreen(door);
  ShowTextFile(door, "Upload");
  Pause(door);
  ClearScreen(door);
  if (!CollectNames(door, door.transfer.UploadDirectory)) return Place::kMainMenu;
  const std::string start = InputLine(door,
                                      c.ColorBrightRed + "Hit enter to start your Upload...or <" +
                                          c.ColorWhite + "A" + c.ColorBrightRed + ">bort...",
                                      1, c.ColorCyan);
  // Only "A" aborts; any other answer, an empty one included, starts the transfer.
  if (UpperAscii(start) == "A") return Place::kMainMenu;
  RunUploadTransfer(door);
  return Place::kMainMenu;
}

Place UploadFromMainMenu(TransferSession& door) {
  return UploadFiles(door, door.settings.UploadDir);
}

Place UploadFromLister(TransferSession& door, int64_t listedArea) {
  const int64_t area = listedArea;
  std::string directory;
  // Area numbers start at 1, so listedArea 3 reads Accessible[2]. A number outside the list leaves
  // the directory empty and falls back to UploadDir below.
  if (area >= 1 && static_cast<size_t>(area) <= door.areas.Accessible.size()) {
    directory = RightTrim(door.areas.Accessible[static_cast<size_t>(area - 1)].UlPath);
  }
  // A blank UlPath reads as the bare "\" the area list gives every directory.
  if (directory.empty() || directory == "\\") directory = door.settings.UploadDir;
  return UploadFiles(door, UpperAscii(directory));
}

}  // namespace morva
