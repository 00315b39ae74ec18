/*
 * Runs clamscan over the targets and turns its exit status and report lines into a verdict.
 * ScanForViruses builds the arguments, runs them with the output captured, and hands that output
 * to FoundNames only when the exit status is 1. A result starts as kCannotCheck, so a path that
 * sets no verdict never passes for a clean scan.
 */
#include "tools/mvscan/virus_scan.h"

#include <string_view>

#include "tools/mvscan/run_tool.h"

namespace morva {

std::vector<std::string> FoundNames(const std::string& output) {
  std::vector<std::string> names;
  constexpr std::string_view kFound = " FOUND";
  std::string::size_type start = 0;
  while (start < output.size()) {
    std::string::size_type end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + start, end - start);
    if (line.size() > kFound.size() && line.substr(line.size() - kFound.size()) == kFound) {
      line.remove_suffix(kFound.size());
      const std::string_view::size_type colon = line.rfind(": ");
      // The last ": " separates path and name, since the path may hold one itself: "/in/a: b.zip:
      // Eicar FOUND" gives "Eicar".
      if (colon != std::string_view::npos) names.emplace_back(line.substr(colon + 2));
    }
    start = end + 1;
  }
  return names;
}

ScanResult ScanForViruses(const std::string& clamscan, const std::string& database,
                          const std::vector<std::string>& targets, const std::string& tempDir,
                          const RunOptions& options) {
  std::vector<std::string> argv{clamscan, "--no-summary", "--recursive=yes",
                                "--alert-exceeds-max=yes", "--alert-encrypted=yes"};
  if (!database.empty()) argv.push_back("--database=" + database);
  if (!tempDir.empty()) argv.push_back("--tempdir=" + tempDir);
  // Ends the options, so a target that begins with "-" is still taken as a file.
  argv.push_back("--");
  argv.insert(argv.end(), targets.begin(), targets.end());
  RunOptions scanOptions = options;
  scanOptions.captureOutput = true;
  const ToolRun run = RunTool(argv, scanOptions);
  ScanResult result;
  if (run.Succeeded()) {
    result.verdict = ScanVerdict::kClean;
    return result;
  }
  if (run.end != RunEnd::kExited || run.status != 1) {
    result.detail = "clamscan " + DescribeRun(run);
    return result;
  }
  bool virus = false;
  for (const std::string& name : FoundNames(run.output)) {
    // These names mean only part was looked at. One other name among them is enough for kVirus,
    // while the detail keeps them all.
    const bool limit =
        name.starts_with("Heuristics.Limits.Exceeded") || name.starts_with("Heuristics.Encrypted");
    if (!limit) virus = true;
    if (!result.detail.empty()) result.detail += ", ";
    result.detail += name;
  }
  // Exit status 1 with no report line understood is still a find.
  if (virus || result.detail.empty()) {
    result.verdict = ScanVerdict::kVirus;
    if (result.detail.empty()) result.detail = "clamscan reported a find";
  } else {
    result.detail = "not scanned completely (" + result.detail + ")";
  }
  return result;
}

}  // namespace morva
