/*
 * Asks the caller for an archive name, finds the file in the areas' directories and sends its
 * listing back page by page. RunViewer loops over the dialogue: a typed name is trimmed, put in
 * upper case, checked by RefuseName and resolved by FindInAreas before View opens anything. View
 * picks the lister from the file's first bytes and name, runs it within a deadline and an output
 * limit, and passes its output through CallerLines to ShowPaged. The host path stays inside;
 * messages use the typed name.
 */
#include "tools/mvview/viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos/dos_path.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "platform/os/end_signal.h"
#include "platform/os/unique_fd.h"
#include "tools/mvscan/archive_kind.h"
#include "tools/mvscan/run_tool.h"
#include "tools/mvscan/unpackers.h"

namespace morva {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr size_t kNameLimit = 12;  // a DOS name: 8 + "." + 3

void SendLine(ViewerLine& line, const std::string& text) {
  line.Send(text + std::string(kCrlf));
}

// Characters no DOS file name holds; "\", "/" and ":" are a path's.
constexpr std::string_view kNotInNames = "\"*+,;<=>?[]|";

}  // namespace

// An empty name is not refused here; RunViewer has already left its loop for one.
std::string RefuseName(std::string_view name) {
  if (name.find_first_of("\\/:") != std::string_view::npos) {
    return "Give the file's name only, without a drive or a path.";
  }
  if (name == "." || name == ".." || name.size() > kNameLimit) return "That is not a file name.";
  for (const char c : name) {
    // The casts make a byte such as 0x82 compare as 130 where char is signed, so it fails the
    // upper bound: only printable ASCII without a blank passes.
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F ||
        kNotInNames.find(c) != std::string_view::npos) {
      return "That is not a file name.";
    }
  }
  return {};
}

std::optional<std::string> FindInAreas(const std::vector<AreaEntry>& areas, std::string_view name) {
  for (const AreaEntry& area : areas) {
    std::string dir = area.DlPath;
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    if (dir.empty()) continue;
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    const std::string hostDir = WithoutTrailingSlash(HostPath(dir));
    const std::optional<std::string> onDisk = NameInHostDirectory(hostDir, name);
    if (!onDisk) continue;
    const std::string path = hostDir + "/" + *onDisk;
    // A regular file; never a directory, a device or a pipe that would hold the lister.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    // The type is asked of the opened descriptor, not of the name. A match that cannot be opened
    // or is not a regular file does not end the search: the next area may hold a usable one.
    if (fd && fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return std::nullopt;
}

std::vector<std::string> CallerLines(std::string_view output) {
  std::vector<std::string> lines;
  std::string current;
  // Set while a line has begun but not ended, so a last line without its line feed is kept and no
  // empty one is added: "a\nb" gives two lines, "a\n" gives one.
  bool any = false;
  for (const char c : output) {
    any = true;
    if (c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
      any = false;
    } else if (c == '\r') {
      // A CR ends nothing by itself: the lister's CR LF is one line end.
    } else if (c == '\t') {
      current += "    ";
    } else if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') {
      // An escape sequence loses its effect on the caller's terminal this way: ESC "[2J" arrives
      // as the plain text "?[2J". Bytes from 0x80 up pass unchanged.
      current += '?';
    } else {
      current += c;
    }
  }
  if (any) lines.push_back(std::move(current));
  return lines;
}

namespace {

// Shows the listing a page at a time; false when the caller left (Q, a hang-up).
bool ShowPaged(ViewerLine& line, const std::vector<std::string>& lines, size_t pageLines) {
  size_t shown = 0;
  for (const std::string& text : lines) {
    // Checked before a line is sent, so the prompt appears only when more follows: with pages of
    // 22, a listing of 22 lines has no prompt and one of 23 has one. A page length of 0 turns
    // paging off.
    if (pageLines > 0 && shown == pageLines) {
      line.Send("-- More: Enter, or Q to stop -- ");
      const std::optional<std::string> answer = line.ReadLine(1);
      line.Send(kCrlf);
      if (!answer || UpperAscii(*answer) == "Q") return answer.has_value();
      shown = 0;
    }
    SendLine(line, text);
    ++shown;
  }
  return true;
}

void View(ViewerLine& line, const std::string& path, const std::string& shownName,
          const ViewerOptions& options) {
  std::string head(32, '\0');
  {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const ssize_t got = fd ? read(fd.Get(), head.data(), head.size()) : -1;
    if (got < 0) {
      SendLine(line, shownName + " cannot be read.");
      return;
    }
    // Cut to what was read, so that a file shorter than 32 bytes is not judged with NUL padding
    // behind it.
    head.resize(static_cast<size_t>(got));
  }
  const ArchiveKind kind = DetectArchive(head, shownName);
  if (kind == ArchiveKind::kNone) {
    SendLine(line, shownName +
                       " is not an archive the viewer can show (ZIP, ARJ, LZH, ARC, ZOO, PAK, "
                       "RAR, 7Z).");
    return;
  }
  // The lister runs in the file's directory and sees only "./NAME": its headings show no
  // host path, and no name is taken for an option.
  const std::string::size_type slash = path.rfind('/');
  // The path comes from FindInAreas, which joins directory and name with "/", so the slash is
  // always found: "/srv/files/A.ZIP" runs in "/srv/files" with the argument "./A.ZIP".
  RunOptions run;
  run.dir = path.substr(0, slash);
  // A moment on the monotonic clock, not a duration: 60 seconds become now + 60000 ms.
  run.deadlineMs = MonotonicMs() + options.seconds * 1000;
  run.outputLimit = options.outputLimit;
  const UnpackerUse use = ViewArchive(kind, "./" + path.substr(slash + 1), run);
  const std::string kindName = ArchiveKindName(kind);
  if (use.name.empty()) {
    SendLine(line, shownName + " cannot be shown: no program to list " + kindName +
                       " archives is installed.");
    std::fprintf(stderr, "mvview: no lister for %s archives: install %s\n", kindName.c_str(),
                 UnpackerPackages(kind).c_str());
    return;
  }
  SendLine(line, "");
  if (use.run.end == RunEnd::kTimeLimit) {
    SendLine(line, "The listing of " + shownName + " took too long and was stopped.");
    return;
  }
  // Output cut at the limit goes on to be shown as far as it came, and so does that of a lister
  // that exited with an error; each gets its closing remark after the pages.
  if (use.run.end != RunEnd::kExited && use.run.end != RunEnd::kOutputLimit) {
    SendLine(line, shownName + " could not be listed.");
    return;
  }
  if (!ShowPaged(line, CallerLines(use.run.output), options.pageLines)) return;
  if (use.run.end == RunEnd::kOutputLimit) {
    SendLine(line, "(The listing goes on; it was cut short here.)");
  } else if (!use.run.Succeeded()) {
    SendLine(line, shownName + " could not be listed completely: it may be damaged.");
  }
}

}  // namespace

void RunViewer(ViewerLine& line, const std::vector<AreaEntry>& areas,
               const ViewerOptions& options) {
  for (;;) {
    if (EndSignal() != 0) return;
    line.Send("\r\nArchive to view (Enter to go back): ");
    // The limit counts blanks too, since trimming comes after the read.
    const std::optional<std::string> typed = line.ReadLine(kNameLimit);
    line.Send(kCrlf);
    if (!typed) return;
    std::string name = *typed;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    // A line of blanks only counts as a bare Enter and ends the viewer.
    if (name.empty()) return;
    name = UpperAscii(name);
    const std::string refused = RefuseName(name);
    if (!refused.empty()) {
      SendLine(line, refused);
      continue;
    }
    const std::optional<std::string> path = FindInAreas(areas, name);
    if (!path) {
      SendLine(line, "No file called " + name + " in the file areas.");
      continue;
    }
    View(line, *path, name, options);
  }
}

}  // namespace morva
