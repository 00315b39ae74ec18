// The door configuration form: the 34 values of Morva.cnf on one screen.

#include <string>

#include "editor/editor.h"
#include "editor/form_fields.h"
#include "editor/getfield.h"
#include "editor/screen_ops.h"
#include "formats/config_file.h"
#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/os/ascii.h"

namespace morva {
namespace {

constexpr uint8_t kLabelAttr = 31;
constexpr uint8_t kValueAttr = 30;
constexpr uint8_t kFrameAttr = 27;
constexpr uint8_t kHelpAttr = 29;
constexpr uint8_t kEditAttr = 23;
constexpr uint8_t kKeyLineAttr = 116;

// One value of the form: where it lives in the file, where it is drawn and what may be typed.
// `line` counts from 1 and need not follow the editing order. The blank counts widen the help text
// so that it covers the one shown before: the first row gives 15 + 35 + 18 = 68 characters.
struct ConfigField {
  int line;  // line of Morva.cnf
  const char* label;
  int labelRow, labelCol;
  int row, col;  // where the value and the field are
  int width;
  const char* mask;
  bool upper;          // the result is stored in upper case
  const char* within;  // allowed letters (the value must be a substring), or nullptr
  const char* help;
  int blanksBefore, blanksAfter;
};

// In editing order: field 1 is the first row.
constexpr ConfigField kFields[] = {
    {1, "BBS Path: ", 3, 8, 3, 18, 25, "x", true, nullptr, "Enter Full path to System Directory",
     15, 18},
    {24, "BBS Node: ", 4, 8, 4, 18, 3, "I", false, nullptr,
     "Enter The BBS Node Number, this is used for swap filenames", 4, 4},
    {2, "BBS Name: ", 5, 8, 5, 18, 25, "x", false, nullptr, "Enter Your System Name", 22, 22},
    {3, "Dupe U/L Check Type: ", 6, 8, 6, 29, 1, "b", true, "DF",
     "Dupe Upload Check Type (<D>irectory or <F>iles.bbs check)", 5, 3},
    {4, "BBS Log: ", 7, 8, 7, 17, 27, "x", true, nullptr,
     "Enter Complete Path and name of BBS System Log", 10, 10},
    {5, "Zip View Program: ", 8, 8, 8, 26, 17, "x", false, nullptr,
     "  Enter the name of your Zip Veiwing program (Leave Blank if NONE)  ", 0, 0},
    {11, "Default Archive Extension: ", 9, 8, 9, 35, 3, "b", true, nullptr,
     "Enter Default File Archive Extension", 15, 15},
    {14, "Minimum Baud Rate: ", 10, 8, 10, 27, 5, "I", false, nullptr,
     "Enter Minimum Baud Rate For File Transfers", 12, 4},
    {15, "D/L Hours Start: ", 11, 8, 11, 25, 5, "x", false, nullptr,
     "Enter DownLoad Hours (Do Not Span Midnight)", 12, 12},
    {16, "End: ", 11, 32, 11, 37, 5, "x", false, nullptr,
     "Enter DownLoad Hours (Do Not Span Midnight)", 12, 12},
    {30, "Enable Files.BBS Sort Routine : ", 12, 8, 12, 40, 5, "b", true, "DE",
     "Enter [E]nable or [D]isable Sort Routine for Files.BBS", 6, 8},
    {29, "File Maint Security: ", 13, 8, 13, 29, 5, "I", false, nullptr,
     "Enter Security Level for Sysop Maintenance Access", 9, 9},
    {9, "Menu: ", 14, 8, 14, 14, 30, "x", false, nullptr, "Path and Name to Your Morva Menu", 13,
     14},
    {32, "U/l Dir: ", 15, 8, 15, 17, 28, "x", false, nullptr,
     "Default U/L Dir when Uploading from Main Menu", 11, 12},
    {10, "Enable Virus Scan?: ", 16, 8, 16, 28, 1, "b", true, "DE",
     "Enter [D]isable or [E]nable (McAffe SCAN.EXE must be in path!)", 2, 2},
    {26, "Cmd: ", 17, 8, 17, 13, 62, "x", false, nullptr,
     "  Enter the Command For Archive Converting Software (F$=Filename)", 0, 0},
    {27, "Cmd: ", 18, 8, 18, 13, 62, "x", false, nullptr,
     "  Enter Virus Scan Command For NON-Archived Uploads (F$=Filename)", 0, 0},
    {19, "Tape: ", 19, 8, 19, 14, 1, "b", true, "DE",
     "Enter [D]isable or [E]nable For Tape Drive Support)", 7, 10},
    {20, "Tape Directory: ", 19, 45, 19, 61, 12, "x", true, nullptr,
     "Enter Directory For Restored Tape Files to be Written To", 5, 5},
    {18, "Cmd: ", 20, 8, 20, 13, 62, "x", false, nullptr,
     "Enter the Command For your Tape Software (F$ is where file will be)", 0, 0},
    {6, "D/L Ratio Exempt Flag: ", 3, 45, 3, 68, 2, "a", true, nullptr,
     " Ratio Exempt Flag(Example: D2)or XX if your BBS has no File Ratios ", 0, 0},
    {21, "# of File Directories: ", 4, 45, 4, 68, 1, "I", false, nullptr,
     "Enter # of File directories you want displayed on 1 line(2 or 3)", 1, 3},
    {7, "File Ratio  ", 5, 45, 5, 57, 3, "I", false, nullptr,
     "Enter the BBS File Ratio(Entering 10 will be a 10 to 1 Ratio)", 3, 2},
    {8, "D/L's Before Ratio Check: ", 6, 45, 6, 71, 3, "I", false, nullptr,
     "Enter Number of D/L's before Ratio is Checked", 10, 10},
    {31, "Ratio Enforced By K or #:", 7, 45, 7, 71, 1, "x", true, "K#",
     "Enter K to enforce ratio by Kilobytes or # by number", 7, 6},
    {28, "D/L FilesCounter: ", 8, 45, 8, 63, 1, "a", true, "DE",
     "Enter [E]nable or [D]isable D/L Filescounter", 11, 11},
    {22, "BBS Type: ", 9, 45, 9, 55, 13, "a", true, nullptr,
     "Enter QuickBBS or Remote Access,(Use QuickBBS for SuperBBS)", 4, 5},
    {12, "Enable Hot Keys: ", 10, 45, 10, 62, 1, "b", true, "DE",
     "Enter [D]isable or [E]nable for Hot Key Support)", 9, 9},
    {23, "Private Files: ", 11, 45, 11, 60, 1, "b", true, "DE",
     "Enter [D]isable or [E]nable for Private Uploads)", 9, 9},
    {25, "Dir: ", 12, 45, 12, 50, 25, "x", true, nullptr,
     "Enter Directory For Private Uploads (Must exist if enabled)", 4, 4},
    {13, "U/L Credit Multiplier: ", 13, 45, 13, 68, 2, "I", false, nullptr,
     "Enter Upload Credit Time Multiplier 0=No Credit for Upload", 4, 4},
    {17, "Log Off From Morva?: ", 14, 45, 14, 66, 1, "b", true, "DE",
     "Enter [D]isable or [E]nable to allow loggoff from within Morva)", 2, 2},
    {33, "Swap to EMS or DISK: ", 15, 45, 15, 66, 1, "b", true, "DEN",
     "     Enter [D]isk [E]ms or [N]one to allow Swap to EMS or DISK      ", 0, 0},
    {34, "File Description Lines: ", 16, 45, 16, 69, 1, "I", true, "12345",
     "      Enter Number of lines allowed in File Descriptions(5 Max)  ", 0, 0},
};
constexpr int kFieldCount = sizeof(kFields) / sizeof(kFields[0]);
// Ties the table to the file's line count. It compares totals only, so two rows naming the same
// `line` would still compile and leave another line out of the form's reach.
static_assert(kFieldCount == kConfigLineCount);

constexpr int kDownloadStartField = 9;
constexpr int kDownloadEndField = 10;
constexpr int kUploadDirField = 14;

std::string& ValueOf(Editor& editor, const ConfigField& field) {
  return editor.config[field.line - 1];
}

// Paints labels and values only, so the window must already be on the screen. It runs after each
// load, when many values may have changed at once.
void DrawForm(Editor& editor) {
  EditorConsole& io = editor.io;
  for (const ConfigField& field : kFields) {
    PrintAt(io, field.label, field.labelRow, field.labelCol, kLabelAttr);
    PrintAt(io, ValueOf(editor, field), field.row, field.col, kValueAttr);
  }
  // Sits right behind the three columns of File Ratio (57 to 59), so that a value of 10 reads as
  // 10 to 1.
  PrintAt(io, " : 1", 5, 60, kLabelAttr);
  PrintAt(io, " [F8]-Quit  [F9]-Abort  [F10]-Save  [PgDn]-Last  [PgUp]-First  [Arrows]-Up/Down ",
          25, 1, kKeyLineAttr);
}

// Saving never reports a failure: a file that cannot be written stays as it was.
void Save(Editor& editor, const std::string& name) {
  try {
    WriteEditorConfig(name, editor.config);
  } catch (const DosError&) {
  }
}

// The test is for a substring, not a single letter: with "DE" the values "D", "E" and "DE" pass
// and "ED" fails. An empty value passes as well, since find() locates it at position 0.
bool PassesCheck(const ConfigField& field, const std::string& value) {
  return field.within == nullptr || std::string_view(field.within).find(value) != std::string::npos;
}

}  // namespace

// The outer loop runs once per file name, the inner one once per field visit. Edits go straight
// into editor.config and reach the disk only through F8 and F10; F9 falls back to the outer loop,
// where the name is asked again and the values are loaded anew.
FormResult ConfigForm(Editor& editor) {
  EditorConsole& io = editor.io;
  uint8_t exitKey = 0;
  for (;;) {  // entering the form
    FillBackground(io);
    FramedWindow(io, "", 0, 2, 5, 22, 75, kFrameAttr, kSingleFrame, kShadow, kTone);
    PrintAt(io, "[ The Morva Configuration File ]", 2, 21, kFrameAttr);
    SaveRectangle(io, 2, 5, 22, 75);
    std::string name = AskFileName(io, 10, "morva.cnf", ".CNF", exitKey);
    if (name.empty()) return FormResult::kEndProgram;
    PrintAt(io, "[ Editing : " + name + " ]", 22, 30, kFrameAttr);
    // Defaults go in first because a load leaves alone what it does not overwrite; otherwise
    // values from a file edited earlier could show up under this name.
    editor.config = DefaultConfigLines();
    LoadEditorConfig(name, editor.config);
    DrawForm(editor);

    bool restart = false;
    int current = 1;
    while (!restart) {
      const ConfigField& field = kFields[current - 1];
      PrintAt(io, HelpLine(field.blanksBefore, field.help, field.blanksAfter), 21, 7, kHelpAttr);
      std::string& value = ValueOf(editor, field);
      // GETFIELD trims only leading blanks, so those at the end are removed here before they take
      // up room in the 28-column field.
      if (current == kUploadDirField) value = RightTrim(value);
      const FieldSpec spec =
          FormFieldSpec(field.row, field.col, field.width, field.mask, kEditAttr, kValueAttr);
      exitKey = exitkey::kNone;
      value = GETFIELD(io, spec, value, exitKey);
      if (field.upper) value = UpperAscii(value);
      // Puts the colon into the hours by replacing the third character: "08.00" becomes "08:00".
      // Values of three characters or fewer stay as typed.
      if ((current == kDownloadStartField || current == kDownloadEndField) && value.size() > 3) {
        value[2] = ':';
      }
      // A refused value keeps the user in the same field whatever key ended it: even F8 and F9 act
      // only once it passes. The refused text is already in editor.config, so it comes up again
      // for correction.
      if (!PassesCheck(field, value)) {
        Bell(io);
        continue;
      }
      switch (exitKey) {
        case exitkey::kF8:
          ClearScreen(io);
          Save(editor, name);
          return FormResult::kMainMenu;
        case exitkey::kF9:
          restart = true;
          break;
        case exitkey::kF10:
          // The file is read back after saving, so that the form shows what it now holds.
          Save(editor, name);
          LoadEditorConfig(name, editor.config);
          DrawForm(editor);
          current = 1;
          break;
        default:
          // Keys without a command here only move: Enter in field 34 wraps to field 1, and Up in
          // field 1 goes to field 34.
          current = FieldAfterExitKey(exitKey, current, kFieldCount);
          break;
      }
    }
  }
}

}  // namespace morva
