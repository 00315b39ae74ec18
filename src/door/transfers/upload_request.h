#pragma once
// The upload request: before the caller sends files, the door asks for their names (1 to
// the protocol's FilesAllowed), refuses names a DOS file cannot have, names already in the
// file areas, in the upload directory or twice in the request, and names the sysop does
// not want (file.lst), and takes a description and the private question for every name.
// Then the upload transfer runs (upload_transfer.h).
//
// Started from the main menu (into UploadDir) and from the lister (into the listed area's
// UlPath; UploadDir when that is blank). An upload directory that is not there is a
// run-time error (76, path not found) before the first prompt.

#include <optional>
#include <string>
#include <string_view>

#include "door/session/place.h"
#include "door/transfers/transfer_session.h"

namespace morva {

// The upload command: the request, the transfer and the processing of what arrived into
// `directory`. Returns the main menu, where it always ends.
Place UploadFiles(TransferSession& door, std::string_view directory);

// The main menu's "U": UploadFiles into UploadDir.
Place UploadFromMainMenu(TransferSession& door);

// The lister's "U": UploadFiles into the UlPath of area `listedArea` (1..N), or UploadDir
// when the area has none or is none.
Place UploadFromLister(TransferSession& door, int64_t listedArea);

// The name a typed upload name stands for (upper-cased, trailing blanks removed, "." and
// `archiveExt` appended when it has no "."), or nothing when it is refused: a character a
// DOS file name cannot hold (a blank, a control character, '"', "*+,/:;<=>?[\]|"), more
// than one ".", a base of more than 8 characters, more than 12 characters in all, or any
// other name that is not a DOS 8.3 name.
std::optional<std::string> UploadNameForm(std::string_view typed, std::string_view archiveExt);

// True when `name` (upper-cased 8.3) is one of the files the door or the BBS keeps for
// itself, which an upload must never become: a file list (FILES.BBS and every area's list
// name), the door's configuration and data files (Morva.cnf and the one named on the
// command line, Protocol.mv, Flsearch.mv, default.mv, dl.lst, temp.lst, file.lst,
// Download.log, Uploads.log, error.mv, the menu, help and upload screens, the batch lists
// dl<node>.lst, the result log's name), and the BBS's (the drop files DORINFO*.DEF, DOOR.SYS,
// DOOR32.SYS and the one named with /D, exitinfo.bbs, the system log's name, callers.db). Refused
// as the sysop's unwanted names are.
bool IsReservedUploadName(const TransferSession& door, std::string_view name);

// True when a line of file.lst in the current directory, upper-cased and without trailing
// blanks, is `name`. A missing file.lst refuses nothing.
bool IsUnwantedUpload(std::string_view name);

}  // namespace morva
