/*
 * Turns a ScanReport into its text and puts that at the path the caller chose. WriteReport has
 * ReportText build the whole text before it makes a file, then writes it under a temporary name
 * beside the target and renames that over the target, so a reader never meets half a report.
 */
#include "tools/mvscan/scan_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace morva {
namespace {

const char* VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kClean:
      return "clean";
    case Verdict::kVirus:
      return "virus";
    case Verdict::kCorrupted:
      return "corrupted";
    case Verdict::kUnchecked:
      break;
  }
  return "unchecked";
}

bool HasControlCharacter(const std::string& text) {
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and a UTF-8
    // name would count as holding control characters.
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') return true;
  }
  return false;
}

std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') c = '?';
  }
  return text;
}

}  // namespace

std::string ReportText(const ScanReport& report) {
  std::string text = "status " + std::to_string(report.status) + "\n";
  text += std::string("verdict ") + VerdictWord(report.verdict) + "\n";
  // A line feed in a name would start a line of its own, and a name altered with "?" would match
  // no file.
  if (!report.file.empty() && !HasControlCharacter(report.file)) {
    text += "file " + report.file + "\n";
  }
  if (!report.made.empty() && !HasControlCharacter(report.made)) {
    text += "made " + report.made + "\n";
  }
  if (!report.reason.empty()) text += "reason " + Printable(report.reason) + "\n";
  return text;
}

bool WriteReport(const std::string& path, const ScanReport& report, std::string& error) {
  const std::string text = ReportText(report);
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = pattern + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first so that the descriptor is closed even when the write failed.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(name.data(), path.c_str()) == 0;
  if (!ok) {
    error = path + ": " + std::strerror(errno);
    unlink(name.data());
  }
  return ok;
}

}  // namespace morva
