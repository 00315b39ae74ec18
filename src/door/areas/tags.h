#pragma once
// The session's tag list (door.tags): at most 30 files the caller marked in the lister,
// kept for a later download or, in maintenance mode, for the sysop's move and date stamp.
//
// Invariants kept here: never more than kMaxTags live entries; no two live entries with
// the same path; TagK is the sum of the live entries' sizes, each divided by 1024 first.
// An entry's path is the area's download directory followed by the 12-character name
// field exactly as the listing showed it, trailing blanks included.

#include <cstdint>
#include <string_view>

#include "door/areas/area_session.h"

namespace morva {

// The index (0-based) of the live entry whose path is exactly `path`, or -1.
int FindTag(const TagList& tags, std::string_view path);

// True when a live entry's path, its trailing blanks removed, is `directory` + `name`:
// the listing's test for showing a name highlighted.
bool IsListedFileTagged(const TagList& tags, std::string_view directory, std::string_view name);

// Adds an entry at the end and its kilobytes to TagK. The caller has checked the limits;
// a full list or a path already tagged leaves the list unchanged and returns false.
bool AddTag(TagList& tags, const TagEntry& entry);

// Removes the live entry at `index` and its kilobytes from TagK: every later entry moves
// up one place with its size and move data, in unchanged order.
void RemoveTag(TagList& tags, int index);

// TagCount, TagK and TagMinutes set to 0; the entries stay in memory, unreachable.
void ResetTagCount(TagList& tags);
// The same, and every entry emptied.
void EmptyTagList(TagList& tags);

// The estimated download minutes for `tagK` kilobytes at `connectBaud` bps (ten bits a
// byte and some overhead: baud / 12 bytes a second): (tagK * 1024) / (baud / 12) / 60
// with whole-number divisions; a result of 0 counts as 1. Computed in 64 bits, and a
// speed below 12 bps counts as one byte a second, so no speed divides by zero.
int64_t TagMinutesFor(int64_t tagK, int64_t connectBaud);

}  // namespace morva
