// The protocol table form: one record of Protocol.mv at a time.
//
// The form keeps a copy of the table's bytes and writes the whole table back through a
// work file whenever it changes a record, so that a failed or interrupted write leaves the
// old table. Records past the end of the file are the one the form is about to add: the
// record added with F7 (at most one at a time) or, for a table with no whole record, the
// blank record 1 that F10 writes.

#include <string>

#include "editor/editor.h"
#include "editor/form_fields.h"
#include "editor/getfield.h"
#include "editor/screen_ops.h"
#include "formats/protocol_table.h"
#include "formats/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/ascii.h"

namespace morva {
namespace {

constexpr uint8_t kLabelAttr = 31;
constexpr uint8_t kValueAttr = 30;
constexpr uint8_t kFrameAttr = 27;
constexpr uint8_t kEditAttr = 29;
constexpr int kFieldCount = 7;
// The form's window.
constexpr int kWindowTop = 2, kWindowLeft = 3, kWindowBottom = 14, kWindowRight = 77;
constexpr char kDoubleLine = static_cast<char>(205);

struct ProtocolField {
  int row, col, width;
  const char* mask;
  const char* help;
  int helpCol, linesBefore, linesAfter;
};

constexpr ProtocolField kFields[kFieldCount] = {
    {3, 27, 25, "x", "[ Enter Menu Protocol Description ]", 14, 10, 10},
    {5, 22, 1, "b", "[ Enter <E>rrorlevel or <D>SZ.LOG or <O>ther ]", 9, 9, 11},
    {5, 58, 2, "I", "[ Enter <O>ther Protocol Type Efficiency Rating ]", 9, 8, 11},
    {6, 36, 1, "x", "[ Enter The Menu Keypress to Activate This Protocol ]", 10, 5, 5},
    {8, 44, 3, "I", "[ Enter Number of files allowed in a batch Transfer ]", 13, 1, 2},
    {11, 5, 72, "x", "[ Enter the complete Download String for this Protocol ]", 13, 0, 7},
    {13, 5, 72, "x", "[ Enter the complete Upload Command for this Protocol ] ", 13, 0, 7},
};

// Text padded with blanks or cut to exactly `width` characters, as a record field holds it.
std::string FieldText(std::string_view text, size_t width) {
  return PadRight(text.substr(0, width), width);
}

// The backup kept beside a table when a record is deleted: the table's name with the
// extension ".bak" ("Protocol.mv" -> "Protocol.bak").
std::string BackupName(const std::string& table) {
  std::string base = DosNamePart(table);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  return DosDirectoryPart(table) + base + ".bak";
}

class ProtocolEditor {
 public:
  ProtocolEditor(Editor& editor, std::string name)
      : editor_(editor), io_(editor.io), name_(std::move(name)) {}

  // Reads the table. Throws DosError when it cannot be opened or read.
  void Load() {
    DosFile table =
        DosFile::Open(name_, OpenMode::kRandom, ShareMode::kNone, kProtocolRecordLength);
    bytes_ = table.ReadAll();
    table.Close();
    fileCount_ = ProtocolCount(bytes_.size());
    n_ = fileCount_ == 0 ? 1 : fileCount_;
    c_ = 1;
    added_ = false;
    editor_.protocol = Record(1);
  }

  // Runs the fields until the user leaves the form; sets `restart` instead when the form
  // must start again from the name prompt (the last record was deleted).
  FormResult Run(bool& restart) {
    restart = false;
    Show();
    int current = 1;
    uint8_t exitKey = 0;
    for (;;) {
      EditField(current, exitKey);
      switch (exitKey) {
        case exitkey::kF3:
          c_ = c_ == 1 ? n_ : c_ - 1;
          break;
        case exitkey::kF4:
          c_ = c_ == n_ ? 1 : c_ + 1;
          break;
        case exitkey::kF6:
          Delete();
          if (n_ == 0) {
            restart = true;
            return FormResult::kMainMenu;
          }
          break;
        case exitkey::kF7:
          // One record may wait to be written: a second F7 starts it afresh.
          if (n_ == fileCount_) ++n_;
          c_ = n_;
          added_ = true;
          break;
        case exitkey::kF8:
          ClearScreen(io_);
          return FormResult::kMainMenu;
        case exitkey::kF9:
          break;
        case exitkey::kF10:
          WriteCurrent();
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
  // Record i as stored; past the end of the file, the record about to be added.
  ProtocolRecord Record(uint32_t i) const {
    if (i <= fileCount_) {
      return DecodeProtocolRecord(
          std::string_view(bytes_).substr((i - 1) * kProtocolRecordLength, kProtocolRecordLength));
    }
    return added_ ? NewProtocolRecord() : DecodeProtocolRecord("");
  }

  void Show() {
    std::string keys;
    for (uint32_t i = 1; i <= n_; ++i) keys += Record(i).ProtocolKey;
    ProtocolRecord& record = editor_.protocol;
    record = Record(c_);
    PrintAt(io_, "Protocol Description: ", 3, 5, kLabelAttr);
    PrintAt(io_, FieldText(record.ProtocolDesc, kProtocolDescWidth), 3, 27, kValueAttr);
    PrintAt(io_, "Record Number:", 3, 58, kLabelAttr);
    PrintAt(io_, PadRight(NumberWithLeadingBlank(c_), 4), 3, 72, kValueAttr);
    PrintAt(io_, "Errorlevel Type: ", 5, 5, kLabelAttr);
    PrintAt(io_, record.ResultType, 5, 22, kValueAttr);
    PrintAt(io_, "Efficiency : ", 5, 45, kLabelAttr);
    // Padded to the widest value, so that a shorter number leaves no stray "%".
    PrintAt(io_, PadRight(NumberText(record.Efficiency) + " %", 4), 5, 58, kValueAttr);
    PrintAt(io_, "Keypress to Activate Protocol: ", 6, 5, kLabelAttr);
    PrintAt(io_, record.ProtocolKey, 6, 36, kValueAttr);
    PrintAt(io_, "Keys in Use: ", 7, 5, kLabelAttr);
    PrintAt(io_, PadRight(keys, 27), 7, 18, kValueAttr);
    PrintAt(io_, "Number of Files Allowed with Protocol: ", 8, 5, kLabelAttr);
    PrintAt(io_, NumberText(record.FilesAllowed) + "  ", 8, 44, kValueAttr);
    PrintAt(io_, "Download Command: ", 10, 5, kLabelAttr);
    PrintAt(io_, FieldText(record.DownloadCommand, kProtocolCommandWidth), 11, 5, kValueAttr);
    PrintAt(io_, "Upload Command: ", 12, 5, kLabelAttr);
    PrintAt(io_, FieldText(record.UploadCommand, kProtocolCommandWidth), 13, 5, kValueAttr);
  }

  void EditField(int current, uint8_t& exitKey) {
    const ProtocolField& field = kFields[current - 1];
    // The help texts sit on the window's bottom line and differ in where they start: the
    // line is drawn whole first, so that no piece of the previous help stays beside it.
    PrintAt(io_, std::string(kWindowRight - kWindowLeft - 1, kDoubleLine), kWindowBottom,
            kWindowLeft + 1, kFrameAttr);
    PrintAt(io_, HelpLine(field.linesBefore, field.help, field.linesAfter, kDoubleLine),
            kWindowBottom, field.helpCol, kFrameAttr);
    ProtocolRecord& record = editor_.protocol;
    const FieldSpec spec =
        FormFieldSpec(field.row, field.col, field.width, field.mask, kEditAttr, kValueAttr);
    exitKey = exitkey::kNone;
    switch (current) {
      case 1:
        record.ProtocolDesc =
            FieldText(GETFIELD(io_, spec, record.ProtocolDesc, exitKey), kProtocolDescWidth);
        break;
      case 2:
        record.ResultType = FieldText(UpperAscii(GETFIELD(io_, spec, record.ResultType, exitKey)),
                                      kResultTypeWidth);
        if (record.ResultType == "E") record.FilesAllowed = 1;
        break;
      case 3: {
        std::string text = GETFIELD(io_, spec, NumberText(record.Efficiency), exitKey);
        record.Efficiency = text.empty() ? int16_t{75} : ClampToInt16(BasicVal(text));
        break;
      }
      case 4:
        record.ProtocolKey = FieldText(UpperAscii(GETFIELD(io_, spec, record.ProtocolKey, exitKey)),
                                       kProtocolKeyWidth);
        break;
      case 5:
        record.FilesAllowed =
            ClampToInt16(BasicVal(GETFIELD(io_, spec, NumberText(record.FilesAllowed), exitKey)));
        break;
      case 6:
        record.DownloadCommand = FieldText(
            GETFIELD(io_, spec, RightTrim(record.DownloadCommand), exitKey), kProtocolCommandWidth);
        break;
      default:
        record.UploadCommand = FieldText(
            GETFIELD(io_, spec, RightTrim(record.UploadCommand), exitKey), kProtocolCommandWidth);
        break;
    }
  }

  // F10: the record on screen becomes record c of the table.
  void WriteCurrent() {
    ApplyProtocolSaveRules(editor_.protocol);
    std::string updated = bytes_;
    size_t offset = (c_ - 1) * kProtocolRecordLength;
    if (updated.size() < offset + kProtocolRecordLength) {
      updated.resize(offset + kProtocolRecordLength);
    }
    updated.replace(offset, kProtocolRecordLength, EncodeProtocolRecord(editor_.protocol));
    ReplaceFileContents(name_, updated);
    bytes_ = std::move(updated);
    if (c_ > fileCount_) {
      fileCount_ = c_;
      added_ = false;
    }
  }

  // F6: record c leaves the table; the table as it was is kept in the backup file.
  void Delete() {
    std::string kept;
    for (uint32_t i = 1; i <= fileCount_; ++i) {
      if (i == c_) continue;
      kept.append(bytes_, (i - 1) * kProtocolRecordLength, kProtocolRecordLength);
    }
    std::string backup = BackupName(name_);
    if (UpperAscii(backup) != UpperAscii(name_)) {
      DeleteFile(backup);
      if (FileExists(name_)) CopyFile(name_, backup);
    }
    ReplaceFileContents(name_, kept);
    if (c_ <= fileCount_) {
      --fileCount_;
    } else {
      added_ = false;
    }
    bytes_ = std::move(kept);
    --n_;
    if (c_ > 1) --c_;
  }

  Editor& editor_;
  EditorConsole& io_;
  std::string name_;
  std::string bytes_;       // the table file as last read or written
  uint32_t fileCount_ = 0;  // whole records in the file
  uint32_t n_ = 1;          // records the form pages through (at least 1)
  uint32_t c_ = 1;          // the record on screen
  bool added_ = false;      // record n is one added with F7 and not yet written
};

// A table that cannot be opened or read is replaced by one holding the default record.
void RecreateTable(EditorConsole& io, const std::string& name) {
  ClearScreen(io);
  PrintText(io, "Protocol.mv missing or corrupted..Creating new file...Hit any key to continue");
  WaitKey(io);
  WriteDefaultProtocolTable(name);
}

}  // namespace

FormResult ProtocolForm(Editor& editor) {
  EditorConsole& io = editor.io;
  for (;;) {
    FillBackground(io);
    DrawEditingKeysWindow(io);
    FramedWindow(io, "", 0, kWindowTop, kWindowLeft, kWindowBottom, kWindowRight, kFrameAttr,
                 kDoubleFrame, kNoShadow, kTone);
    SaveRectangle(io, kWindowTop, kWindowLeft, kWindowBottom, kWindowRight);
    uint8_t exitKey = 0;
    std::string name = AskFileName(io, 6, "Protocol.mv", ".mv", exitKey);
    if (name.empty()) return FormResult::kEndProgram;
    PrintAt(io, "[ Protocol Configuration File ]", 2, 25, kFrameAttr);

    ProtocolEditor form(editor, name);
    try {
      form.Load();
    } catch (const DosError& e) {
      // A table that is there but may not be written (read-only, another user's) is neither
      // missing nor corrupted: recreating it would throw the sysop's protocols away. Back to
      // the main screen, as for any other disk error.
      if (e.number() == kPermissionDenied && FileExists(name)) throw;
      RecreateTable(io, name);
      continue;
    }
    bool restart = false;
    FormResult result = form.Run(restart);
    if (!restart) return result;
  }
}

}  // namespace morva
