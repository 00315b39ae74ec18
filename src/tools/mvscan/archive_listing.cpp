/*
 * Turns the text an unpacker prints when listing an archive into two totals, its entries and the
 * bytes they unpack to. ParseListing picks a reader by format: some formats have a summary line
 * whose words are matched by position, the others are added up entry by entry. The readers share
 * one strict number parser, and the line-based ones also share the splitting into lines. The views
 * passed around point into the caller's text and are valid only as long as it is. A listing that
 * cannot be understood gives no totals instead of zeros, so that unknown differs from empty.
 */
#include "tools/mvscan/archive_listing.h"

#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace morva {
namespace {

// Splits at LF and drops one CR before it, so CRLF output reads the same. Empty lines are kept,
// but a final newline adds no extra line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::string_view::size_type end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this stop the last line would repeat for ever: npos + 1 wraps to 0 and nothing would
    // be removed from `text`.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::string_view::size_type at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::string_view::size_type start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    // Trailing blanks leave `start` at the end of the line; the test keeps them from adding an
    // empty word.
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

// A decimal count; a value too big for 64 bits counts as the biggest there is (a listing
// that declares that much is over any limit).
std::optional<int64_t> Count(std::string_view word) {
  if (word.empty()) return std::nullopt;
  // Digits are checked first because from_chars accepts a minus sign. The result is therefore
  // never negative, which SaturatingAdd relies on.
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

bool IsFilesWord(std::string_view word) {
  if (!word.empty() && word.back() == ',') word.remove_suffix(1);
  return word == "file" || word == "files";
}

// The last line whose words from `at` are: a count, "file(s)", a byte count.
std::optional<ListingTotals> TotalsLine(std::string_view output, std::string_view lead,
                                        std::size_t at) {
  std::optional<ListingTotals> found;
  for (const std::string_view line : Lines(output)) {
    const std::vector<std::string_view> words = Words(line);
    // With `at` 1, " Total 2 files 1002" has its count in word 1 and its bytes in word 3, so four
    // words are needed. With `at` 0 there is no leading word and `lead` is ignored.
    if (words.size() < at + 3 || (at > 0 && words[0] != lead)) continue;
    const std::optional<int64_t> entries = Count(words[at]);
    const std::optional<int64_t> bytes = Count(words[at + 2]);
    // A later match replaces an earlier one, so an entry name that reads like totals loses to a
    // totals line printed after it.
    if (entries && bytes && IsFilesWord(words[at + 1])) found = ListingTotals{*entries, *bytes};
  }
  return found;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  // Comparing against the maximum minus `b` avoids signed overflow, which would be undefined; this
  // needs `b` to be zero or more.
  return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max() : a + b;
}

std::optional<ListingTotals> SevenZip(std::string_view output) {
  ListingTotals totals;
  bool entries = false;
  for (const std::string_view line : Lines(output)) {
    if (!entries) {
      // What precedes the dashes describes the archive itself and has a Path line of its own,
      // which would add one entry too many.
      entries = line == "----------";
      continue;
    }
    if (line.starts_with("Path = ")) ++totals.entries;
    if (line.starts_with("Size = ")) {
      const std::optional<int64_t> size = Count(line.substr(7));
      // One unreadable size voids the whole listing, since skipping it would understate the total.
      if (!size) return std::nullopt;
      totals.bytes = SaturatingAdd(totals.bytes, *size);
    }
  }
  if (!entries) return std::nullopt;
  return totals;
}

// Searches the JSON as plain text for two keys instead of parsing it. Names and sizes are counted
// in separate passes because an entry without a size, such as a directory, still counts as an
// entry.
std::optional<ListingTotals> LsarJson(std::string_view output) {
  ListingTotals totals;
  constexpr std::string_view kName = "\"XADFileName\":";
  constexpr std::string_view kSize = "\"XADFileSize\":";
  if (output.find("\"lsarContents\"") == std::string_view::npos) return std::nullopt;
  for (std::string_view::size_type at = output.find(kName); at != std::string_view::npos;
       at = output.find(kName, at + 1)) {
    ++totals.entries;
  }
  for (std::string_view::size_type at = output.find(kSize); at != std::string_view::npos;
       at = output.find(kSize, at + 1)) {
    std::string_view rest = output.substr(at + kSize.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::string_view::size_type digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // Without a digit after the key the word is empty, Count gives nothing and the listing is
    // refused.
    const std::optional<int64_t> size = Count(rest.substr(0, digits));
    if (!size) return std::nullopt;
    totals.bytes = SaturatingAdd(totals.bytes, *size);
  }
  return totals;
}

}  // namespace

std::optional<ListingTotals> ParseListing(ListingFormat format, std::string_view output) {
  switch (format) {
    case ListingFormat::kUnzipSummary: {
      // "N files, B bytes uncompressed, ...": the words after the count end in commas.
      for (const std::string_view line : Lines(output)) {
        const std::vector<std::string_view> words = Words(line);
        // In "2 files, 100003 bytes uncompressed, ..." word 0 is the entry count and word 2 the
        // bytes. Here the first matching line is taken, unlike in TotalsLine.
        if (words.size() >= 5 && IsFilesWord(words[1]) && words[3] == "bytes" &&
            words[4] == "uncompressed,") {
          std::string_view bytes = words[2];
          const std::optional<int64_t> entries = Count(words[0]);
          const std::optional<int64_t> size = Count(bytes);
          if (entries && size) return ListingTotals{*entries, *size};
        }
      }
      return std::nullopt;
    }
    case ListingFormat::kArj:
      return TotalsLine(output, "", 0);
    case ListingFormat::kLha:
      return TotalsLine(output, "Total", 1);
    case ListingFormat::kSevenZip:
      return SevenZip(output);
    case ListingFormat::kLsarJson:
      return LsarJson(output);
    case ListingFormat::kNone:
      break;
  }
  return std::nullopt;
}

}  // namespace morva
