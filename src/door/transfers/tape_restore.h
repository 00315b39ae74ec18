#pragma once
// The files the download request restores from tape (TapeSupport "E"): each restored name
// is added to this node's restore list, and the files are deleted again after the next
// transfer or at the next main-menu entry, whichever comes first.

#include <string>

#include "door/transfers/transfer_session.h"

namespace morva {

// The list of names restored from tape in this session, in the current directory.
std::string TapeRestoreListName(const TransferSession& door);

// Deletes the files restored from tape in this session: every item of the node's restore
// list ("temp.lst", named by TapeRestoreListName) from TapeDir, then the list; clears the
// mark. Missing files are no error.
void RemoveRestoredFiles(TransferSession& door);

}  // namespace morva
