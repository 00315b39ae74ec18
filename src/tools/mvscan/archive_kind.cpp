/*
 * Identifies an archive's format from a file's leading bytes and falls back on the name's
 * extension when no signature matches. The signature tests run in a fixed order and the first
 * match wins; the loosest one, for ARC, comes last among them. Both routes yield the same enum,
 * where kNone means that neither bytes nor name point to an archive. The enum can be turned back
 * into a short name for messages.
 */
#include "tools/mvscan/archive_kind.h"

#include "platform/os/ascii.h"

namespace morva {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of being read past its end.
  return text.substr(0, prefix.size()) == prefix;
}

// An ARC entry name: up to 12 printable characters ended by a NUL in a 13-byte field.
bool LooksLikeArcName(std::string_view field) {
  // The NUL must follow at least one character and lie within the 13 bytes: "A\0" passes, a
  // leading NUL or a field cut off before its NUL does not.
  for (std::string_view::size_type i = 0; i < field.size() && i < 13; ++i) {
    if (field[i] == '\0') return i > 0;
    if (field[i] < ' ' || field[i] > '~') return false;
  }
  return false;
}

}  // namespace

bool IsEmptyZip(std::string_view head) {
  return StartsWith(head, std::string_view("PK\5\6", 4));
}

ArchiveKind DetectArchive(std::string_view head, std::string_view name) {
  using namespace std::string_view_literals;
  if (StartsWith(head, "PK\3\4"sv) || IsEmptyZip(head)) return ArchiveKind::kZip;
  if (StartsWith(head, "\x60\xEA"sv)) return ArchiveKind::kArj;
  // LHA and ICE: a header length and checksum, then "-lh?-" or "-lz?-".
  if (head.size() >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
      head[6] == '-') {
    // The size test covers index 6, the highest one read; byte 5, the method character, may be
    // anything.
    return ArchiveKind::kLzh;
  }
  if (StartsWith(head, "ZOO "sv)) return ArchiveKind::kZoo;
  if (StartsWith(head, "Rar!\x1A\x07"sv)) return ArchiveKind::kRar;
  if (StartsWith(head, "7z\xBC\xAF\x27\x1C"sv)) return ArchiveKind::kSevenZip;
  // ARC and PAK: 0x1A, then a method from 1 to 20 (PAK adds 10 and 11), then the name.
  if (head.size() >= 3 && head[0] == '\x1A' && head[1] >= 1 && head[1] <= 20 &&
      LooksLikeArcName(head.substr(2))) {
    return ArchiveKind::kArc;
  }
  // Only the last extension counts: "a.tar.zip" gives "zip", and a trailing dot gives an empty
  // extension, which maps to kNone.
  const std::string_view::size_type dot = name.rfind('.');
  if (dot == std::string_view::npos) return ArchiveKind::kNone;
  return ArchiveKindForExtension(name.substr(dot + 1));
}

ArchiveKind ArchiveKindForExtension(std::string_view extension) {
  // At most one leading dot is dropped, so "..zip" is not recognised.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  const std::string ext = UpperAscii(std::string(extension));
  if (ext == "ZIP") return ArchiveKind::kZip;
  if (ext == "ARJ") return ArchiveKind::kArj;
  if (ext == "LZH" || ext == "LHA" || ext == "ICE") return ArchiveKind::kLzh;
  if (ext == "ZOO") return ArchiveKind::kZoo;
  if (ext == "ARC" || ext == "ARK" || ext == "PAK") return ArchiveKind::kArc;
  if (ext == "RAR") return ArchiveKind::kRar;
  if (ext == "7Z") return ArchiveKind::kSevenZip;
  return ArchiveKind::kNone;
}

std::string ArchiveKindName(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      return "ZIP";
    case ArchiveKind::kArj:
      return "ARJ";
    case ArchiveKind::kLzh:
      return "LZH";
    case ArchiveKind::kZoo:
      return "ZOO";
    case ArchiveKind::kArc:
      return "ARC";
    case ArchiveKind::kRar:
      return "RAR";
    case ArchiveKind::kSevenZip:
      return "7Z";
    case ArchiveKind::kNone:
      break;
  }
  return "file";
}

}  // namespace morva
