// The file area form: Flsearch.mv in the current directory, one area at a time.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/form_fields.h"
#include "editor/getfield.h"
#include "editor/screen_ops.h"
#include "formats/area_table.h"
#include "formats/text.h"
#include "platform/os/ascii.h"

namespace morva {
namespace {

constexpr uint8_t kLabelAttr = 79;
constexpr uint8_t kValueAttr = 78;
constexpr uint8_t kHelpAttr = 77;
constexpr uint8_t kEditAttr = 64;
constexpr int kFieldCount = 9;

struct AreaField {
  const char* label;
  int labelRow, labelCol;
  int row, col;      // where the value and the field are
  int displayWidth;  // the value is shown padded to this width
  int width;         // the field's width
  const char* mask;
  bool upper;
  bool yesNo;  // the value must be within "YN"
  const char* help;
  int blanksBefore, blanksAfter;
};

// In editing order; the edit texts are indexed the same way.
constexpr AreaField kFields[kFieldCount] = {
    {"DlPath: ", 5, 5, 5, 13, 35, 35, "x", false, false, "Enter Full Path to D/L Area", 15, 16},
    {"Area: ", 7, 5, 7, 13, 35, 31, "x", false, false,
     "Enter Area Name for D/L Menu(3 col display, use 20 chars!)", 0, 0},
    {"UlPath: ", 9, 5, 9, 13, 35, 35, "x", false, false, "Enter Full Path to U/L Area", 15, 16},
    {"Include Area in Global Searches:", 11, 5, 11, 38, 1, 1, "x", true, true,
     "    Enter [Y] or [N] to Include Area in Global Searches    ", 0, 0},
    {"Files.BBS Path and Name:", 12, 5, 12, 30, 45, 45, "x", false, false,
     "Enter Full Path and filename to your file list", 7, 13},
    {"Security: ", 5, 55, 5, 65, 5, 5, "I", false, false, "Enter Security Level For this Area", 12,
     13},
    {"Flag: ", 7, 55, 7, 61, 2, 2, "a", true, false,
     "Enter Flag For This Area (Example: A1) XX=No Flag Needed", 0, 0},
    {"Free Area: ", 9, 55, 9, 66, 1, 1, "b", true, false,
     "Enter Y or N to make this area exempt from Ratio Check)    ", 0, 0},
    {"Uploader: ", 11, 55, 11, 66, 1, 1, "x", true, true,
     "    Enter [Y] or [N] to Display Uploaders Names in Area    ", 0, 0},
};

enum Item { kDl, kName, kUl, kGlobal, kFilesBbs, kSecurity, kFlag, kFree, kUploader };

using EditTexts = std::array<std::string, kFieldCount>;

const AreaTableWriteOptions kSaveOptions{.skipEmptyDlPath = true, .rightTrimTexts = true};
const AreaTableWriteOptions kRewriteOptions{.skipEmptyDlPath = false, .rightTrimTexts = true};

class AreaEditor {
 public:
  explicit AreaEditor(Editor& editor) : editor_(editor), io_(editor.io) {}

  // Reads Flsearch.mv into the area tables; false when it is missing or corrupted.
  bool Load() {
    AreaTableLoad load = ReadAreaTableForEditor(kAreaTableName);
    if (load.problem != AreaTableProblem::kNone) return false;
    std::copy(load.areas.begin(), load.areas.end(), editor_.areas.begin());
    n_ = static_cast<int>(load.areas.size());
    return true;
  }

  // Runs the fields until the user leaves the form with F8.
  FormResult Run() {
    c_ = 1;
    Show();
    int current = 1;
    uint8_t exitKey = 0;
    for (;;) {
      if (!EditField(current, exitKey)) continue;  // refused value: the same field again
      switch (exitKey) {
        case exitkey::kF3:
          if (n_ > 0) c_ = c_ == 1 ? n_ : c_ - 1;
          break;
        case exitkey::kF4:
          if (n_ > 0) c_ = c_ == n_ ? 1 : c_ + 1;
          break;
        case exitkey::kF6: {
          std::vector<AreaEntry> kept = Areas();
          if (c_ <= n_) kept.erase(kept.begin() + (c_ - 1));
          WriteAreaTable(kept, kAreaTableName, kRewriteOptions);
          c_ = std::max(c_ - 1, 1);
          if (!Load()) return FormResult::kMainMenu;
          break;
        }
        case exitkey::kF7: {
          // The table holds at most 200 areas: a 201st would make the file unreadable.
          if (n_ >= static_cast<int>(kEditorMaxAreas)) {
            ErrorSound(io_);
            continue;
          }
          std::vector<AreaEntry> areas = Areas();
          areas.insert(areas.begin() + std::min(c_ - 1, n_), kAddedArea);
          WriteAreaTable(areas, kAreaTableName, kRewriteOptions);
          if (!Load()) return FormResult::kMainMenu;
          break;
        }
        case exitkey::kF8:
          ClearScreen(io_);
          return FormResult::kMainMenu;
        case exitkey::kF9:
          c_ = 1;
          break;
        case exitkey::kF10:
          Save();
          break;
        default:
          current = FieldAfterExitKey(exitKey, current, kFieldCount);
          continue;
      }
      Show();
      current = 1;
    }
  }

 private:
  std::vector<AreaEntry> Areas() const {
    return std::vector<AreaEntry>(editor_.areas.begin(), editor_.areas.begin() + n_);
  }

  // Copies area c into the edit texts and shows them.
  void Show() {
    const AreaEntry& area = editor_.areas[c_ - 1];
    texts_[kDl] = area.DlPath;
    texts_[kName] = area.AreaName;
    texts_[kUl] = area.UlPath;
    texts_[kGlobal] = RightTrim(area.GlobalSearch);
    texts_[kFilesBbs] = area.FilesBbsPath;
    texts_[kSecurity] = NumberText(area.AreaSecurity);
    texts_[kFlag] = area.AreaFlag;
    texts_[kFree] = area.FreeArea;
    texts_[kUploader] = RightTrim(area.ShowUploader);
    for (int i = 0; i < kFieldCount; ++i) {
      const AreaField& field = kFields[i];
      // An item longer than its place (a long path from a converted table) is shown cut
      // to it; it keeps its whole text unless its field is passed through.
      size_t width = static_cast<size_t>(field.displayWidth);
      PrintAt(io_, PadRight(texts_[i].substr(0, width), width), field.row, field.col, kValueAttr);
    }
    PrintAt(io_, PadRight(NumberWithLeadingBlank(c_), 4), 14, 70, kValueAttr);
  }

  // Edits one field; false when the value was refused (bell) and the field must be
  // edited again.
  bool EditField(int current, uint8_t& exitKey) {
    const AreaField& field = kFields[current - 1];
    PrintAt(io_, HelpLine(field.blanksBefore, field.help, field.blanksAfter), 13, 11, kHelpAttr);
    const FieldSpec spec =
        FormFieldSpec(field.row, field.col, field.width, field.mask, kEditAttr, kValueAttr);
    exitKey = exitkey::kNone;
    std::string value = GETFIELD(io_, spec, texts_[current - 1], exitKey);
    if (field.upper) value = UpperAscii(value);
    texts_[current - 1] = value;
    // A text item of the table cannot hold a double quote: refused like a wrong letter.
    bool refused = value.find('"') != std::string::npos ||
                   (field.yesNo && std::string_view("YN").find(value) == std::string_view::npos);
    if (refused) Bell(io_);
    return !refused;
  }

  // F10: the edit texts become area c; the table is written without the areas whose
  // DlPath is empty.
  void Save() {
    AreaEntry& area = editor_.areas[c_ - 1];
    area.DlPath = texts_[kDl];
    area.AreaName = texts_[kName];
    area.UlPath = texts_[kUl];
    area.GlobalSearch = texts_[kGlobal];
    area.FilesBbsPath = texts_[kFilesBbs];
    area.AreaSecurity = ClampToInt32(BasicVal(texts_[kSecurity]));
    area.AreaFlag = texts_[kFlag];
    area.FreeArea = texts_[kFree];
    area.ShowUploader = texts_[kUploader];
    WriteAreaTable(Areas(), kAreaTableName, kSaveOptions);
  }

  Editor& editor_;
  EditorConsole& io_;
  EditTexts texts_;
  int n_ = 0;  // areas read from the file
  int c_ = 1;  // the area on screen
};

void DrawForm(EditorConsole& io) {
  ClearScreen(io);
  FillBackground(io);
  PrintAt(io, "[ Editing : " + std::string(kAreaTableName) + " ]", 1, 27, 27);
  DrawEditingKeysWindow(io);
  FramedWindow(io, "", 0, 3, 3, 15, 77, kValueAttr, kSingleFrame, kNoShadow, kSilent);
  PrintAt(io, "[ File Configuration Menu ]", 3, 26, kValueAttr);
  for (const AreaField& field : kFields) {
    PrintAt(io, field.label, field.labelRow, field.labelCol, kLabelAttr);
  }
  PrintAt(io, "Record Number:", 14, 55, kLabelAttr);
}

// Offers to replace a missing or corrupted table; true when the user answered "Y".
bool OfferNewTable(EditorConsole& io) {
  ClearScreen(io);
  PrintText(io, std::string(kAreaTableName) + " Missing or corrupted...\r\n");
  PrintText(io, "Do you wish to create a new File Y/N >");
  if (UpperAscii(ReadLine(io)) != "Y") return false;
  WriteAreaTable({kNewTableArea}, kAreaTableName);
  return true;
}

}  // namespace

FormResult AreaForm(Editor& editor) {
  for (;;) {
    DrawForm(editor.io);
    AreaEditor form(editor);
    if (!form.Load()) {
      if (!OfferNewTable(editor.io)) return FormResult::kEndProgram;
      continue;
    }
    return form.Run();
  }
}

}  // namespace morva
