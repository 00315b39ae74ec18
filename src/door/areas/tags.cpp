/*
 * Keeps the list of tagged files together with its count and kilobyte total. The first TagCount
 * entries are the ones in use, without gaps; entries are added and removed through AddTag and
 * RemoveTag so that TagK stays in step.
 */
#include "door/areas/tags.h"

#include "formats/text.h"

namespace morva {

namespace {

// Rounds down for each file: 1023 bytes count 0, 2047 count 1. Adding and removing share it, so a
// removal takes off exactly what was added.
int64_t Kilobytes(uint32_t size) {
  return static_cast<int64_t>(size / 1024);
}

}  // namespace

int FindTag(const TagList& tags, std::string_view path) {
  for (int64_t i = 0; i < tags.TagCount && i < kMaxTags; ++i) {
    if (tags.Entries[static_cast<size_t>(i)].Path == path) return static_cast<int>(i);
  }
  return -1;
}

bool IsListedFileTagged(const TagList& tags, std::string_view directory, std::string_view name) {
  for (int64_t i = 0; i < tags.TagCount && i < kMaxTags; ++i) {
    const std::string path = RightTrim(tags.Entries[static_cast<size_t>(i)].Path);
    // The equal length rules out a longer path that merely starts the same.
    if (path.size() == directory.size() + name.size() && path.starts_with(directory) &&
        std::string_view(path).substr(directory.size()) == name) {
      return true;
    }
  }
  return false;
}

bool AddTag(TagList& tags, const TagEntry& entry) {
  if (tags.TagCount < 0) tags.TagCount = 0;
  if (tags.TagCount >= kMaxTags || FindTag(tags, entry.Path) >= 0) return false;
  tags.Entries[static_cast<size_t>(tags.TagCount)] = entry;
  ++tags.TagCount;
  tags.TagK += Kilobytes(entry.Size);
  return true;
}

void RemoveTag(TagList& tags, int index) {
  if (index < 0 || index >= tags.TagCount || index >= kMaxTags) return;
  tags.TagK -= Kilobytes(tags.Entries[static_cast<size_t>(index)].Size);
  for (size_t i = static_cast<size_t>(index); i + 1 < static_cast<size_t>(tags.TagCount); ++i) {
    tags.Entries[i] = std::move(tags.Entries[i + 1]);
  }
  --tags.TagCount;
  tags.Entries[static_cast<size_t>(tags.TagCount)] = TagEntry{};
}

// The entries keep their old contents; the searches stop at TagCount.
void ResetTagCount(TagList& tags) {
  tags.TagCount = 0;
  tags.TagK = 0;
  tags.TagMinutes = 0;
}

void EmptyTagList(TagList& tags) {
  ResetTagCount(tags);
  tags.Entries.fill(TagEntry{});
}

int64_t TagMinutesFor(int64_t tagK, int64_t connectBaud) {
  // 14400 baud gives 1200 bytes a second, so 1200 K take 1024 seconds, or 17 minutes.
  int64_t bytesPerSecond = connectBaud / 12;
  if (bytesPerSecond < 1) bytesPerSecond = 1;
  const int64_t minutes = tagK * 1024 / bytesPerSecond / 60;
  return minutes == 0 ? 1 : minutes;
}

}  // namespace morva
