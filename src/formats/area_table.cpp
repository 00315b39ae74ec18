#include "formats/area_table.h"

#include <limits>

#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"

namespace morva {
namespace {

constexpr size_t kItemsPerArea = 9;
constexpr size_t kSecurityItem = 2;  // zero-based position of AreaSecurity

// Reads the items of the table one after another, as the BASIC INPUT # statement the
// table was made for: line ends separate items exactly as commas do.
class ItemReader {
 public:
  // A Ctrl-Z ends a DOS text file; nothing after it is read.
  explicit ItemReader(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\x1a'))) {}

  bool AtEnd() const { return pos_ >= bytes_.size(); }

  std::string Next() {
    while (!AtEnd() && bytes_[pos_] == ' ') ++pos_;
    std::string item;
    if (!AtEnd() && bytes_[pos_] == '"') {
      ++pos_;
      const size_t close = bytes_.find('"', pos_);
      const size_t end = close == std::string_view::npos ? bytes_.size() : close;
      item.assign(bytes_.substr(pos_, end - pos_));
      pos_ = close == std::string_view::npos ? end : end + 1;
      // Whatever stands between the closing quote and the separator is not part of it.
    } else {
      const size_t start = pos_;
      while (!AtEnd() && !IsSeparator(bytes_[pos_])) ++pos_;
      item.assign(bytes_.substr(start, pos_ - start));
    }
    while (!AtEnd() && !IsSeparator(bytes_[pos_])) ++pos_;
    SkipSeparator();
    return item;
  }

 private:
  static bool IsSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

  void SkipSeparator() {
    if (AtEnd()) return;
    if (bytes_[pos_] == '\r') {
      ++pos_;
      if (!AtEnd() && bytes_[pos_] == '\n') ++pos_;
    } else {
      ++pos_;  // a comma or a lone LF
    }
  }

  std::string_view bytes_;
  size_t pos_ = 0;
};

// The items of every area in file order; only the last can have fewer than nine (the end
// of the file came first).
std::vector<std::vector<std::string>> ReadRawAreas(std::string_view bytes) {
  std::vector<std::vector<std::string>> areas;
  ItemReader reader(bytes);
  while (!reader.AtEnd()) {
    std::vector<std::string>& items = areas.emplace_back();
    items.reserve(kItemsPerArea);
    items.push_back(reader.Next());
    while (items.size() < kItemsPerArea && !reader.AtEnd()) items.push_back(reader.Next());
  }
  return areas;
}

AreaEntry AreaFromItems(const std::vector<std::string>& items, int32_t security) {
  return AreaEntry{items[0], items[1], security, items[3], items[4],
                   items[5], items[6], items[7], items[8]};
}

// A security item as the editor accepts it: blanks, an optional sign, at least one digit,
// blanks, and a value that fits 32 bits.
bool StrictSecurity(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t digits = i;
  if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
  size_t end = digits;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits) return false;
  for (size_t j = end; j < text.size(); ++j) {
    if (text[j] != ' ') return false;
  }
  const int64_t n = BasicVal(text.substr(i, end - i));
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  value = static_cast<int32_t>(n);
  return true;
}

std::string ReadTableBytes(std::string_view dosPath) {
  DosFile file = DosFile::Open(dosPath, OpenMode::kInput, ShareMode::kShared);
  std::string bytes = file.ReadAll();
  file.Close();
  return bytes;
}

void AppendText(std::string& out, std::string_view text, bool rightTrim) {
  const std::string_view kept = rightTrim ? text.substr(0, text.find_last_not_of(' ') + 1) : text;
  out += '"';
  // Neither a double quote (it would end the item) nor a Ctrl-Z (it would end the file)
  // can stand inside a text item.
  for (char c : kept) {
    if (c != '"' && c != '\x1a') out += c;
  }
  out += '"';
}

}  // namespace

std::vector<AreaEntry> ParseAreaTableForDoor(std::string_view bytes) {
  std::vector<AreaEntry> areas;
  for (const std::vector<std::string>& items : ReadRawAreas(bytes)) {
    if (items.size() < kItemsPerArea) break;
    areas.push_back(AreaFromItems(items, ClampToInt32(BasicVal(items[kSecurityItem]))));
  }
  return areas;
}

std::vector<AreaEntry> ReadAreaTableForDoor(std::string_view dosPath) {
  return ParseAreaTableForDoor(ReadTableBytes(dosPath));
}

AreaTableLoad ParseAreaTableForEditor(std::string_view bytes) {
  AreaTableLoad load;
  const std::vector<std::vector<std::string>> raw = ReadRawAreas(bytes);
  for (size_t i = 0; i < raw.size(); ++i) {
    const std::vector<std::string>& items = raw[i];
    const size_t number = i + 1;
    if (number > kEditorMaxAreas) {
      load.problem = AreaTableProblem::kTooManyAreas;
    } else {
      int32_t security = 0;
      if (items.size() > kSecurityItem && !StrictSecurity(items[kSecurityItem], security)) {
        load.problem = AreaTableProblem::kBadSecurity;
      } else if (items.size() < kItemsPerArea) {
        load.problem = AreaTableProblem::kEndOfFileInArea;
      } else {
        load.areas.push_back(AreaFromItems(items, security));
        continue;
      }
    }
    load.areaNumber = number;
    return load;
  }
  return load;
}

AreaTableLoad ReadAreaTableForEditor(std::string_view dosPath) {
  std::string bytes;
  try {
    bytes = ReadTableBytes(dosPath);
  } catch (const DosError& e) {
    AreaTableLoad load;
    const bool missing = e.number() == kFileNotFound || e.number() == kPathNotFound;
    load.problem = missing ? AreaTableProblem::kMissing : AreaTableProblem::kUnreadable;
    return load;
  }
  return ParseAreaTableForEditor(bytes);
}

std::string_view AreaTableProblemText(AreaTableProblem problem) {
  switch (problem) {
    case AreaTableProblem::kNone:
      return "no problem";
    case AreaTableProblem::kMissing:
      return "the file does not exist";
    case AreaTableProblem::kUnreadable:
      return "the file cannot be read";
    case AreaTableProblem::kBadSecurity:
      return "a security item is not a whole number";
    case AreaTableProblem::kEndOfFileInArea:
      return "the file ends in the middle of an area";
    case AreaTableProblem::kTooManyAreas:
      return "more than 200 areas";
  }
  return "unknown problem";
}

std::string FormatAreaTable(const std::vector<AreaEntry>& areas,
                            const AreaTableWriteOptions& options) {
  std::string out;
  const bool trim = options.rightTrimTexts;
  for (const AreaEntry& area : areas) {
    if (options.skipEmptyDlPath && area.DlPath.empty()) continue;
    AppendText(out, area.DlPath, trim);
    out += ',';
    AppendText(out, area.AreaName, trim);
    out += ',';
    out += std::to_string(area.AreaSecurity);
    out += ',';
    AppendText(out, area.AreaFlag, false);
    out += ',';
    AppendText(out, area.FreeArea, false);
    out += ',';
    AppendText(out, area.UlPath, trim);
    out += ',';
    AppendText(out, area.FilesBbsPath, trim);
    out += ',';
    AppendText(out, area.GlobalSearch, false);
    out += ',';
    AppendText(out, area.ShowUploader, false);
    out += "\r\n";
  }
  return out;
}

void WriteAreaTable(const std::vector<AreaEntry>& areas, std::string_view dosPath,
                    const AreaTableWriteOptions& options) {
  ReplaceFileContents(dosPath, FormatAreaTable(areas, options));
}

}  // namespace morva
