#pragma once
// The bookings into the door's own record of the caller (Session::callers), for a BBS that
// keeps no user record: each download and upload is booked there as it is booked in the
// session's counters. Nothing happens where the BBS keeps the record (EXITINFO.BBS), which
// the door hands back as it always has.
//
// A booking the store refuses (still locked by another node after its busy timeout, a full
// disk, a damaged file) is a run-time error, DosError 57, never a sharing error (which the
// accounting would pass over): the error trap reports it, and the store's own text goes to
// standard error for the sysop. The store has then changed nothing. Counts are booked from
// 0 to INT32_MAX: a negative one (time taken away) books 0.

#include <cstdint>

#include "door/session/session.h"

namespace morva {

// `files` files of `kilobytes` kilobytes downloaded today (the session's Today).
void BookDownloadForCaller(Session& door, int64_t kilobytes, int64_t files);

// `files` files of `kilobytes` kilobytes uploaded, earning `creditMinutes` of time.
void BookUploadForCaller(Session& door, int64_t kilobytes, int64_t files, int64_t creditMinutes);

}  // namespace morva
