#pragma once
// Which kind of archive a file is: by its first bytes, and by its extension only when the
// bytes say nothing (a file that merely carries an archive's extension is still tested as
// one, so that a broken upload is not waved through as "not an archive").

#include <string>
#include <string_view>

namespace morva {

enum class ArchiveKind { kNone, kZip, kArj, kLzh, kZoo, kArc, kRar, kSevenZip };

// `head` holds the file's first bytes (up to 32 are looked at); `name` is its file name.
ArchiveKind DetectArchive(std::string_view head, std::string_view name);

// An empty ZIP archive (end-of-directory record only), which holds nothing to test.
bool IsEmptyZip(std::string_view head);

// The kind for an extension such as "ZIP" or ".zip"; kNone when it is none of ours.
ArchiveKind ArchiveKindForExtension(std::string_view extension);

// "ZIP", "ARJ", ... for messages; "file" for kNone.
std::string ArchiveKindName(ArchiveKind kind);

}  // namespace morva
