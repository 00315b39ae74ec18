/*
 * Builds a small BBS on disk, runs the door over it in-process and feeds it scripted keys. The
 * constructor fills in default settings that a test may alter until Run, which writes them out,
 * changes into the BBS directory and calls RunDoor. During the session two hooks work as a pair:
 * the watched console notes each keyboard look that found nothing, and the clock's sleep callback
 * then releases one queued answer to the console or the line. They share the answer queue, the
 * look flag and the count of bytes sent at that look.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "door/app/dispatcher.h"
#include "door/app/startup.h"
#include "formats/drop_files.h"
#include "formats/text.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/link/system_command_interpreter.h"

namespace morva::testing {

namespace {

// Offsets of the user record fields (a second statement of the layout, so that a wrong
// offset in the door's reader or writer shows here).
void PutInt16At(std::string& image, size_t offset, int64_t value) {
  // Two's complement, low byte first: 500 is 0x01F4 and is stored as F4 01, -2 is 0xFFFE and is
  // stored as FE FF. Values beyond 16 bits lose their upper bits.
  const auto raw = static_cast<uint16_t>(static_cast<int16_t>(value));
  image[offset] = static_cast<char>(raw & 0xFF);
  image[offset + 1] = static_cast<char>(raw >> 8);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Back to the directory the test ran in, however the session ended.
class DirectoryRestorer {
 public:
  DirectoryRestorer() : saved_(CurrentHostDirectory()) {}
  ~DirectoryRestorer() { ChangeDirectory(saved_); }
  DirectoryRestorer(const DirectoryRestorer&) = delete;
  DirectoryRestorer& operator=(const DirectoryRestorer&) = delete;

 private:
  std::string saved_;
};

}  // namespace

// The filler goes in first and the fields overwrite it, so bytes between the fields keep the
// pattern: "AB" gives ABAB... An empty filler gives zero bytes, which also avoids a modulo by
// zero.
std::string EncodeUserRecord(const UserRecordFields& f, std::string_view filler) {
  std::string image(kUserRecordLength, '\0');
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = filler.empty() ? '\0' : filler[i % filler.size()];
  }
  std::string date = f.UserLastDate;
  // Exactly 8 characters must go in: replacing 8 bytes with a shorter or longer date would shift
  // every field after it and change the record length.
  date.resize(8, ' ');
  image.replace(352, 8, date);
  image[360] = static_cast<char>(f.UserAttrib);
  for (size_t i = 0; i < 4; ++i) image[361 + i] = static_cast<char>(f.UserFlags[i]);
  PutInt16At(image, 377, f.UserUploads);
  PutInt16At(image, 379, f.UserDownloads);
  PutInt16At(image, 381, f.UserUpK);
  PutInt16At(image, 383, f.UserDownK);
  PutInt16At(image, 385, f.UserTodayK);
  PutInt16At(image, 387, f.UserElapsed);
  PutInt16At(image, 435, f.UserTimeLimit);
  PutInt16At(image, 451, f.UserDownloadLimit);
  return image;
}

void ScriptedLink::QueueKeysAfterSent(size_t bytes, std::string_view keys) {
  afterSent_.emplace_back(bytes, std::string(keys));
}

// The new byte is counted before the thresholds are checked, so keys set for 100 bytes are queued
// as the 100th is recorded. Thresholds are looked at only here, so even one of 0 waits for the
// next byte sent. Entries due together are queued in the order they were added, and each is erased
// so that it fires once.
bool ScriptedLink::SendChar(uint8_t c) {
  const bool accepted = MemoryLink::SendChar(c);
  for (auto it = afterSent_.begin(); it != afterSent_.end();) {
    if (Sent().size() >= it->first) {
      QueueKeys(it->second);
      it = afterSent_.erase(it);
    } else {
      ++it;
    }
  }
  return accepted;
}

// The console the door uses: the memory console, with a look-out on every key read.
class DoorSession::WatchedConsole : public LocalConsoleWrapper {
 public:
  WatchedConsole(LocalConsole& target, DoorSession& session)
      : LocalConsoleWrapper(target), session_(session) {}
  // The hook runs before the read, so a key it adds to the console can be returned by this same
  // look. The screen is checked here too, while the text is still up.
  std::string ReadKey() override {
    if (session_.onKeyboardLook) session_.onKeyboardLook();
    session_.LookAtScreen();
    std::string key = LocalConsoleWrapper::ReadKey();
    if (key.empty()) session_.NoteLookFoundNoKey();
    return key;
  }

 private:
  DoorSession& session_;
};

DoorSession::DoorSession(const DosDateTime& start) : clock(start), link(clock), console(clock) {
  clock.onSleep = [this] { GiveNextAnswer(); };
  watched_ = std::make_unique<WatchedConsole>(console, *this);
  interpreter_.target = &SystemCommandInterpreter();
  // The door is given the switch, not the shell behind it, so a target set later by UseInterpreter
  // still takes effect. The door is declared after the devices it is handed and is therefore
  // destroyed before them.
  door_ = std::make_unique<Door>(link, *watched_, clock, interpreter_);

  const std::string bbs = Path() + "/";
  config = DefaultConfigLines();
  Config(kBbsPath) = bbs;
  Config(kBbsName) = "Morva Test BBS";
  Config(kBbsLogPath) = bbs + "system.log";
  Config(kZipViewer) = "";
  Config(kRatioExemptFlag) = "D2";
  Config(kFileRatio) = "10";
  Config(kMenuPath) = bbs + "morva.mnu";
  Config(kHotKeys) = "E";
  Config(kMinBaud) = "2400";
  Config(kLogoffAllowed) = "E";
  Config(kTapeSupport) = "D";
  Config(kTapeDir) = bbs + "tape/";
  Config(kBbsType) = "QUICKBBS";
  Config(kNodeNumber) = "1";
  Config(kPrivateDir) = bbs + "private/";
  Config(kRatioMode) = "#";
  Config(kUploadDir) = bbs + "uploads/";

  drop = {"MORVA TEST BBS", "SYS", "OP", "COM1", "38400 BAUD,N,8,1", " 0", "JOHN", "SMITH",
          "TESTVILLE",      "0",   "10", "60"};

  user.UserLastDate = "12-19-26";
  user.UserUploads = 1;
  user.UserDownloads = 3;
  user.UserUpK = 100;
  user.UserDownK = 250;
  user.UserTodayK = 40;
  user.UserElapsed = 12;
  user.UserTimeLimit = 90;
  user.UserDownloadLimit = 500;

  ProtocolRecord zmodem;
  zmodem.ProtocolKey = "Z";
  zmodem.ProtocolDesc = "Zmodem";
  zmodem.DownloadCommand = "mvdsz send B$ zmodem";
  zmodem.UploadCommand = "mvdsz receive B$ zmodem";
  zmodem.Efficiency = 90;
  zmodem.ResultType = "D";
  zmodem.FilesAllowed = 10;
  protocols.push_back(zmodem);

  AddArea("Utilities", "files/util");

  environment["DSZLOG"] = bbs + "dsz.log";

  WriteFile("morva.asc", "MORVA MAIN MENU\r\n[L]ist [Y]our stats [H]elp [R]eturn [G]oodbye\r\n");
}

DoorSession::~DoorSession() = default;

void DoorSession::CallerTypes(std::string_view keys) {
  for (char c : keys) answers_.push_back(Answer{false, std::string(1, c)});
}

void DoorSession::SysopTypes(std::string_view keys) {
  for (char c : keys) answers_.push_back(Answer{true, std::string(1, c)});
}

void DoorSession::SysopKey(uint8_t scanCode) {
  answers_.push_back(Answer{true, ExtendedKey(scanCode)});
}

// Each empty look overwrites the count, so the comparison in GiveNextAnswer is against the latest
// look.
void DoorSession::NoteLookFoundNoKey() {
  lookedForKey_ = true;
  sentAtLook_ = link.Sent().size();
}

void DoorSession::GiveNextAnswer() {
  // Only a wait for a key gets the next answer: the door looked for one, found none and
  // has sent nothing since (a prompt waiting), not a pause or a wait for a list.
  if (answers_.empty() || !lookedForKey_ || link.Sent().size() != sentAtLook_) return;
  // Clearing the flag holds back the next answer until another look finds no key. With "YR"
  // queued, Y goes out on this sleep, and further sleeps give nothing until the door has looked in
  // vain again.
  lookedForKey_ = false;
  const Answer answer = answers_.front();
  answers_.pop_front();
  if (answer.local) {
    console.AddKey(answer.key);
  } else {
    link.QueueKeys(answer.key);
  }
}

// The empty case is separate because joining an empty path would add a trailing separator; callers
// that need one append "/" themselves.
std::string DoorSession::Path(const std::string& relative) const {
  return relative.empty() ? dir_.path().string() : (dir_.path() / relative).string();
}

void DoorSession::SetConnectRate(int64_t baud) {
  drop[4] = std::to_string(baud) + " BAUD,N,8,1";
}

// The returned reference points into the areas vector, so it is good only until the next area is
// added.
AreaEntry& DoorSession::AddArea(const std::string& name, const std::string& directory,
                                int32_t security, const std::string& flag) {
  const std::string dl = Path(directory) + "/";
  WriteFile(directory + "/FILES.BBS", "");
  areas.push_back(
      AreaEntry{dl, name, security, flag, "N", Path("uploads") + "/", dl + "FILES.BBS", "Y", "Y"});
  return areas.back();
}

void DoorSession::WriteFile(const std::string& relative, std::string_view bytes) {
  dir_.Write(relative, std::string(bytes));
}

bool DoorSession::Exists(const std::string& relative) const {
  return std::filesystem::exists(dir_.path() / relative);
}

std::string DoorSession::ReadFile(const std::string& relative) const {
  return dir_.Read(relative);
}

UserRecordFields DoorSession::UserRecordAfter() const {
  return DecodeUserRecord(UserRecordBytes());
}

// The screen text is built only while some watched text is still unseen, and a text once seen
// stays seen. Rows are right-trimmed and joined by newlines, so a phrase that wraps onto the next
// row does not match.
void DoorSession::LookAtScreen() {
  bool any = false;
  for (const auto& [text, seen] : watched_texts_) any = any || !seen;
  if (!any) return;
  const std::string screen = Screen();
  for (auto& [text, seen] : watched_texts_) {
    if (!seen && screen.find(text) != std::string::npos) seen = true;
  }
}

bool DoorSession::Seen(const std::string& text) const {
  const auto found = watched_texts_.find(text);
  return found != watched_texts_.end() && found->second;
}

// A missing file counts as not rewritten. If there was no record before the run, the saved time is
// still its default, so a record the door creates counts as rewritten.
bool DoorSession::UserRecordRewritten() const {
  const auto path = dir_.path() / "EXITINFO.BBS";
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  return !error && written != userRecordDatedBack_;
}

std::string DoorSession::Screen() {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (row > 1) text += '\n';
    text += RightTrim(Row(row));
  }
  return text;
}

void DoorSession::WriteBbsFiles() {
  std::filesystem::create_directories(dir_.path() / "uploads");
  if (writeConfig) {
    ConfigLines lines = config;
    WriteFile(configName, FormatEditorConfig(lines));
  }
  if (writeDropFile) {
    WriteFile("DORINFO" + Trim(Config(kNodeNumber)) + ".DEF", JoinLines(drop));
  }
  if (writeUserRecord) WriteFile("EXITINFO.BBS", EncodeUserRecord(user) + userRecordTail);
  // The record as the session finds it (written above or by the test), dated back a day so
  // that a rewrite shows even when it writes the same bytes.
  const auto recordPath = dir_.path() / "EXITINFO.BBS";
  if (std::filesystem::exists(recordPath)) {
    userRecordBefore_ = ReadFile("EXITINFO.BBS");
    std::filesystem::last_write_time(
        recordPath, std::filesystem::last_write_time(recordPath) - std::chrono::hours(24));
    // The time is read back instead of reusing the computed one, because a file system may store
    // it more coarsely and the later comparison is for equality.
    userRecordDatedBack_ = std::filesystem::last_write_time(recordPath);
  }
  if (writeProtocols) {
    std::string table;
    for (const ProtocolRecord& record : protocols) table += EncodeProtocolRecord(record);
    WriteFile(protocolName, table);
  }
  if (writeAreas) WriteFile("Flsearch.mv", FormatAreaTable(areas));
  // The name comes from the drop lines even when writeDropFile is false, so a test with another
  // kind of drop file must still set them to its caller. The record is 42 bytes: the name padded
  // to 40 with spaces, then the number low byte first, so protocol 1 ends in 01 00.
  if (storedProtocol && drop.size() >= kDropFileLines) {
    std::string record;
    try {
      record =
          DecodeDropFileLines(DropFileKind::kDorinfo, drop, "DORINFO").CallerName.substr(0, 40);
    } catch (const DropFileError&) {
      // A drop file the door refuses: start-up never gets to the protocol.
    }
    record.resize(40, ' ');
    const auto number = static_cast<uint16_t>(*storedProtocol);
    record += static_cast<char>(number & 0xFF);
    record += static_cast<char>(number >> 8);
    WriteFile("default.mv", record);
  }
}

int DoorSession::Run() {
  WriteBbsFiles();
  ForgetDirectoryIndexes();
  // Must be constructed before the change of directory, since it saves the current one as the
  // place to return to.
  DirectoryRestorer restore;
  ChangeDirectory(Path());
  DoorArguments arguments;
  arguments.words = words;
  // A name the test did not set reads as an empty string; the real process environment is not
  // consulted here.
  arguments.environment = [this](std::string_view name) {
    const auto found = environment.find(std::string(name));
    return found == environment.end() ? std::string() : found->second;
  };
  arguments.report = [this](std::string_view text) { reports_.emplace_back(text); };
  const std::string trapLog = Path("error.mv");
  // A test may put its own error.mv in place first, so only a change from this content counts as a
  // trap.
  const std::string trapLinesBefore =
      std::filesystem::is_regular_file(trapLog) ? ReadFile("error.mv") : std::string();
  const int code = RunDoor(*door_, arguments);
  if (!expectErrorTrap_ && std::filesystem::is_regular_file(trapLog)) {
    const std::string lines = ReadFile("error.mv");
    if (lines != trapLinesBefore) {
      // If the old content is still at the front, only the new part is shown: "a" grown to "ab"
      // reports "b". Otherwise the whole file is shown. The failure is non-fatal, so Run still
      // returns the exit code and the test goes on.
      const std::string added =
          lines.starts_with(trapLinesBefore) ? lines.substr(trapLinesBefore.size()) : lines;
      ADD_FAILURE() << "the session went through the error trap (call ExpectErrorTrap if it "
                       "is meant to); error.mv got:\n"
                    << added;
    }
  }
  return code;
}

}  // namespace morva::testing
