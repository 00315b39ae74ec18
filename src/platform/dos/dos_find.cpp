#include "platform/dos/dos_find.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/dos/dos_path.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "platform/os/unique_fd.h"

namespace morva {
namespace {

// A name as DOS holds it in a directory entry: 8 characters of name and 3 of extension,
// padded with blanks. In a pattern "*" becomes "?" up to the end of its part, so that "?"
// also matches the padding: "A?" then matches both "A" and "AB", as on DOS.
using FcbName = std::array<char, 11>;

void FillPart(std::string_view part, char* out, size_t width, bool pattern) {
  std::fill(out, out + width, ' ');
  for (size_t i = 0; i < width && i < part.size(); ++i) {
    if (pattern && part[i] == '*') {
      std::fill(out + i, out + width, '?');
      return;
    }
    out[i] = UpperAscii(part[i]);
  }
}

FcbName ToFcb(std::string_view text, bool pattern) {
  FcbName fcb;
  const size_t dot = text.find('.');
  const std::string_view name = text.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  FillPart(name, fcb.data(), 8, pattern);
  FillPart(ext, fcb.data() + 8, 3, pattern);
  return fcb;
}

bool FcbMatches(const FcbName& pattern, const FcbName& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// The bytes a DOS name may hold: none of the blanks and controls, DEL and the reserved
// characters. A table, as every name of a listing is checked.
constexpr std::array<bool, 256> kDosNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = '!'; c < 256; ++c) table[static_cast<size_t>(c)] = c != 0x7F;
  for (const char* r = "\"*+,./:;<=>?[\\]|"; *r != '\0'; ++r) {
    table[static_cast<unsigned char>(*r)] = false;
  }
  return table;
}();

bool IsDosNameChar(unsigned char c) {
  return kDosNameChars[c];
}

DosDateTime ToDosDateTime(time_t when) {
  DosDateTime out = LocalDateTime(when);
  // A directory entry holds the years 1980 to 2107 only.
  if (out.year < 1980) out = DosDateTime{};
  if (out.year > 2107) out = DosDateTime{2107, 12, 31, 23, 59, 58};
  return out;
}

// The entry of a file whose stat() result is `st`.
bool EntryFromStat(const struct stat& st, std::string_view nameOnDisk, FoundFile& out) {
  if (!S_ISREG(st.st_mode)) return false;
  out.name = UpperAscii(nameOnDisk);
  // Sizes are 32-bit; a larger file shows the largest size rather than a wrapped small one.
  out.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  out.modified = ToDosDateTime(st.st_mtime);
  return true;
}

bool EntryFromHost(const std::string& hostPath, std::string_view nameOnDisk, FoundFile& out) {
  if (!IsValidDosName(nameOnDisk)) return false;
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return false;
  return EntryFromStat(st, nameOnDisk, out);
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != name.npos;
}

}  // namespace

FoundFileInfo GetFoundFileInfo(const FoundFile& found) {
  FoundFileInfo info;
  info.name = found.name;
  if (info.name.size() < 12) info.name.resize(12, ' ');
  char date[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%02d", found.modified.month % 100,
                found.modified.day % 100, found.modified.year % 100);
  info.date = date;
  info.size = found.size;
  return info;
}

bool MatchesDosWildcard(std::string_view pattern, std::string_view name) {
  return FcbMatches(ToFcb(pattern, true), ToFcb(name, false));
}

bool IsValidDosName(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (!std::all_of(base.begin(), base.end(), [](char c) { return IsDosNameChar(c); })) {
    return false;
  }
  if (dot == std::string_view::npos) return true;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 3) return false;
  return std::all_of(ext.begin(), ext.end(), [](char c) { return IsDosNameChar(c); });
}

bool DirectorySearch::FindFirst(std::string_view dosPattern) {
  entries_.clear();
  next_ = 0;
  if (!IsUsableDosPath(dosPattern)) return false;
  const std::string canonical = CanonicalDosPath(dosPattern);
  const std::string pattern = DosNamePart(canonical);
  if (pattern.empty()) return false;
  const std::string directory = DosDirectoryPart(canonical);
  if (!HasWildcard(pattern) && IsValidDosName(pattern)) {
    FoundFile found;
    if (!FindFile(canonical, found)) return false;
    entries_.push_back(std::move(found));
    return FindNext();
  }
  return ListMatching(HostPath(directory), pattern);
}

bool DirectorySearch::FindMatching(std::string_view dosDirectory, std::string_view pattern) {
  entries_.clear();
  next_ = 0;
  if (!IsUsableDosPath(dosDirectory) || pattern.empty()) return false;
  // Joined as FindFirst joins them: a directory without its "\" leaves part of its last
  // name in the name part ("C:\FILES" gives FILES*.* in C:\).
  const std::string all = CanonicalDosPath(std::string(dosDirectory) + "*.*");
  return ListMatching(HostPath(DosDirectoryPart(all)), pattern, DosNamePart(all));
}

bool DirectorySearch::ListMatching(const std::string& hostDir, std::string_view pattern,
                                   std::string_view also) {
  // Each name is looked up relative to the directory: one path component per file, not
  // the whole path again.
  const UniqueFd dir(open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return false;
  const FcbName wanted = ToFcb(pattern, true);
  const FcbName alsoWanted = ToFcb(also, true);
  for (const std::string& name : HostDirectoryNames(hostDir)) {
    if (!IsValidDosName(name)) continue;
    const FcbName fcb = ToFcb(name, false);
    if (!FcbMatches(wanted, fcb) || !FcbMatches(alsoWanted, fcb)) continue;
    FoundFile found;
    struct stat st;
    if (fstatat(dir.Get(), name.c_str(), &st, 0) == 0 && EntryFromStat(st, name, found)) {
      entries_.push_back(std::move(found));
    }
  }
  // The host lists names in no useful order; DOS callers see them sorted. Two host names
  // that differ only in case are one DOS name: the first one stands.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  entries_.erase(
      std::unique(entries_.begin(), entries_.end(),
                  [](const FoundFile& a, const FoundFile& b) { return a.name == b.name; }),
      entries_.end());
  return FindNext();
}

bool DirectorySearch::FindNext() {
  if (next_ >= entries_.size()) return false;
  ++next_;
  return true;
}

bool FindFile(std::string_view dosPath, FoundFile& out) {
  if (!IsUsableDosPath(dosPath)) return false;
  const std::string canonical = CanonicalDosPath(dosPath);
  const std::string name = DosNamePart(canonical);
  if (name.empty() || HasWildcard(name)) return false;
  auto entry = [&out](const std::string& host) {
    const size_t slash = host.rfind('/');
    const std::string_view nameOnDisk = slash == std::string::npos
                                            ? std::string_view(host)
                                            : std::string_view(host).substr(slash + 1);
    return EntryFromHost(host, nameOnDisk, out);
  };
  // The stat of the file confirms names taken from the indexes on trust; when it finds
  // nothing usable, the path is mapped again, looking at every directory.
  if (const std::optional<std::string> trusted = HostPathToConfirm(canonical)) {
    if (entry(*trusted)) return true;
  }
  return entry(HostPath(canonical));
}

ResolvedDirectory::ResolvedDirectory(std::string_view dosDirectory)
    : dos_(CanonicalDosPath(dosDirectory)) {
  if (!IsUsableDosPath(dos_)) return;
  // A directory path maps to a host path ending in "/"; one without (a bare drive or a
  // relative name) is left to FindFile.
  if (dos_.empty() || dos_.back() != '\\') return;
  host_ = WithoutTrailingSlash(HostPath(dos_));
}

bool ResolvedDirectory::Find(std::string_view name, FoundFile& out) const {
  // Anything but a plain name, and trailing blanks that the mapping drops, take the
  // long way.
  if (host_.empty() || !IsValidDosName(name)) return FindFile(dos_ + std::string(name), out);
  const auto entry = [&](const std::string& nameOnDisk) {
    return EntryFromHost(host_ == "/" ? "/" + nameOnDisk : host_ + "/" + nameOnDisk, nameOnDisk,
                         out);
  };
  // A name taken from the index on trust is confirmed by the stat of the file; when that
  // finds nothing usable, the directory is looked at again.
  if (const std::optional<std::string> trusted = NameInHostDirectoryToConfirm(host_, name)) {
    if (entry(*trusted)) return true;
  }
  const std::optional<std::string> onDisk = NameInHostDirectory(host_, name);
  return entry(onDisk ? *onDisk : std::string(name));
}

}  // namespace morva
