#pragma once
// The session harness: a small BBS on disk and a whole door session run in-process over
// it, on the in-memory caller line, the memory console and a fake clock.
//
//   DoorSession bbs;                        // a BBS with sensible defaults, see below
//   bbs.Config(kMinBaud) = "9600";          // Morva.cnf values by line
//   bbs.drop[4] = "2400 BAUD-R";            // drop-file lines (index = line - 1)
//   bbs.user.UserDownloads = 30;            // user record fields
//   bbs.AddArea("Games", "files/games");    // areas, with their directories and FILES.BBS
//   bbs.WriteFile("Help.mv", "line\r\n");   // any other file, relative to the BBS directory
//   bbs.CallerTypes("YxR");                 // keys answering the door's waits, in order:
//                                           // Y at the menu, x for the pause, R (the
//                                           // sysop's: SysopTypes, SysopKey(scan::kAltR))
//   bbs.Run();                              // start-up and session, until the door ends
//   EXPECT_THAT(bbs.Sent(), HasSubstr("Returning to"));
//   EXPECT_EQ(bbs.UserRecordAfter().UserDownloads, 30);
//
// Defaults: a QuickBBS node 1 in a fresh temporary directory, which is also the door's
// current directory during Run (the door reads Flsearch.mv, morva.asc, Help.mv there and
// writes error.mv there; a session that writes there fails the test unless it called
// ExpectErrorTrap). The caller JOHN SMITH, remote at 38400 bps, plain text, security
// 10, 60 minutes; the clock starts at 14:00:00 on 20 Dec 2026. DSZLOG names dsz.log in the
// BBS directory. One protocol (Zmodem), one area ("Utilities", files/util, security 0, no
// flag), the caller's stored choice of protocol 1 in default.mv (so the session starts at
// the main menu), a short plain-text menu screen morva.asc holding "MORVA MAIN MENU".
//
// A session ends the way the door ends: a key script that runs out leaves the caller idle,
// and the inactivity hang-up ends the session after 180 seconds of fake time.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/app/door.h"
#include "formats/area_table.h"
#include "formats/bbs_files.h"
#include "formats/config_file.h"
#include "formats/protocol_table.h"
#include "platform/dos/command_interpreter.h"
#include "support/fake_clock.h"
#include "support/memory_console.h"
#include "support/memory_link.h"
#include "support/temp_dir.h"
#include "support/text_checks.h"

namespace morva::testing {

inline constexpr DosDateTime kSessionStart{2026, 12, 20, 14, 0, 0};

// The bytes of a 644-byte user record holding `fields` at their offsets; every other byte
// is `filler` repeated (so that a test can see bytes carried through untouched).
std::string EncodeUserRecord(const UserRecordFields& fields, std::string_view filler = "\x5A");

// The caller's line: a memory link whose script can also hold keys that the caller types
// once the door has sent a given number of bytes (a hot key in the middle of a screen).
class ScriptedLink : public MemoryLink {
 public:
  explicit ScriptedLink(Clock& clock) : MemoryLink(clock) {}
  void QueueKeysAfterSent(size_t bytes, std::string_view keys);
  bool SendChar(uint8_t c) override;

 private:
  std::vector<std::pair<size_t, std::string>> afterSent_;
};

class DoorSession {
 public:
  explicit DoorSession(const DosDateTime& start = kSessionStart);
  ~DoorSession();
  DoorSession(const DoorSession&) = delete;
  DoorSession& operator=(const DoorSession&) = delete;

  // ---- the BBS, before Run --------------------------------------------------------------
  // Morva.cnf, the 34 lines the editor writes (the door reads the first 32).
  ConfigLines config;
  std::string& Config(ConfigLine line) { return ConfigValue(config, line); }
  // DORINFOn.DEF, lines 1 to 12 (index = line - 1); more lines may be appended.
  std::vector<std::string> drop;
  // EXITINFO.BBS: the fields, and the bytes after the 644-byte record (kept by the door).
  UserRecordFields user;
  std::string userRecordTail;
  // Protocol.mv records, in order.
  std::vector<ProtocolRecord> protocols;
  // Flsearch.mv areas, in order.
  std::vector<AreaEntry> areas;
  // The environment the door sees ("DSZLOG", "RA", "QUICK").
  std::map<std::string, std::string> environment;
  // The command words after the program name.
  std::vector<std::string> words;
  // The names Run writes the configuration and the protocol table under.
  std::string configName = "Morva.cnf";
  std::string protocolName = "Protocol.mv";
  // Which of the files above Run writes (false: the file is not there at all).
  bool writeConfig = true, writeDropFile = true, writeUserRecord = true, writeProtocols = true,
       writeAreas = true;
  // default.mv in the BBS directory with one record: the caller's name (from the drop file)
  // and this protocol number, so that start-up restores it instead of asking; nothing
  // written when empty (start-up then shows the protocol choice).
  std::optional<int16_t> storedProtocol = 1;

  // Sets line 5 of the drop file: "0 BAUD" makes a local session.
  void SetConnectRate(int64_t baud);
  // Adds an area whose download directory is `directory` (relative to the BBS directory,
  // created, with an empty FILES.BBS). Returns it for further changes before Run.
  AreaEntry& AddArea(const std::string& name, const std::string& directory, int32_t security = 0,
                     const std::string& flag = "XX");
  // Writes a file now (directories created), relative to the BBS directory.
  void WriteFile(const std::string& relative, std::string_view bytes);

  // The host path of a file in the BBS directory; the directory itself for "".
  std::string Path(const std::string& relative = "") const;

  // ---- the devices ------------------------------------------------------------------------
  // Keys the caller or the sysop types in answer to the door's prompts: each one is given
  // when the door next waits for a key (it looked for one, found none and has sent nothing
  // since), one per wait, in the order added, caller's and sysop's keys in one sequence. So
  // "YR" is Y at the menu prompt, then R at the pause after the statistics: keys are never
  // lost to output that is still being sent, nor given to a wait that is no prompt (a
  // pause, the wait for a list another node holds, the wait before an upload starts).
  void CallerTypes(std::string_view keys);
  void SysopTypes(std::string_view keys);
  // One local extended key ("\0" + scan code) as the next answer.
  void SysopKey(uint8_t scanCode);
  // Keys typed ahead, at once: text sent meanwhile with stop keys (a menu) drops keys that
  // are not stop keys, as on a real line; text without stop keys leaves them waiting.
  void CallerTypesAhead(std::string_view keys) { link.QueueKeys(keys); }
  // Keys at a time on the clock (seconds after the start), or once the door has sent a
  // number of bytes (a hot key in the middle of a screen).
  void CallerTypesAt(double seconds, std::string_view keys) { link.QueueKeysAt(seconds, keys); }
  void CallerTypesAfterSent(size_t bytes, std::string_view keys) {
    link.QueueKeysAfterSent(bytes, keys);
  }
  void SysopKeyAt(double seconds, const std::string& key) { console.AddKeyAt(seconds, key); }
  // Answers not yet given.
  size_t AnswersLeft() const { return answers_.size(); }
  // Called on every look at the local keyboard during the session.
  std::function<void()> onKeyboardLook;

  // The clock: a FakeClock whose sleeps (the door waiting) give out the next answer when
  // the wait is one for a key (see CallerTypes).
  class SessionClock : public FakeClock {
   public:
    explicit SessionClock(const DosDateTime& start) : FakeClock(start) {}
    void Sleep(int64_t milliseconds) override {
      FakeClock::Sleep(milliseconds);
      if (onSleep) onSleep();
    }
    std::function<void()> onSleep;
  };

  SessionClock clock;
  ScriptedLink link;
  MemoryConsole console;
  // What the door runs external programs through: the system's shell, unless a test
  // points it at its own (UseInterpreter) before Run.
  void UseInterpreter(CommandInterpreter& interpreter) { interpreter_.target = &interpreter; }

  // ---- the session ------------------------------------------------------------------------
  // Writes the files, runs start-up and the session until the door ends, returns the exit
  // code. The door's current directory is the BBS directory for the time of the run.
  // A session that went through the error trap (it wrote to error.mv) fails the test, with
  // the lines it wrote, unless the test said so before with ExpectErrorTrap.
  int Run();
  // The session is meant to reach the error trap: lines in error.mv are no failure.
  void ExpectErrorTrap() { expectErrorTrap_ = true; }
  // The Door of the run (after Run: its state as the session left it).
  Door& door() { return *door_; }

  // ---- what happened ----------------------------------------------------------------------
  // The bytes the caller received, and the same without colours and form feeds.
  const std::string& Sent() const { return link.Sent(); }
  std::string SentPlain() const { return PlainText(link.Sent()); }
  // The local screen: a row (1-based), or all 25 rows right-trimmed, joined by "\n".
  std::string Row(int row) { return console.Screen().RowText(row); }
  std::string Screen();
  // What start-up reported for a headless sysop.
  const std::vector<std::string>& Reports() const { return reports_; }
  // Texts to look out for on the local screen: Seen(text) tells whether the screen held it
  // at any look at the keyboard during the session (the screen after the session may have
  // been cleared since). For local sessions, where the caller's bytes are not sent anywhere.
  void WatchScreenFor(const std::string& text) { watched_texts_[text] = false; }
  bool Seen(const std::string& text) const;
  // Seconds of fake time the session took.
  double Seconds() { return link.Elapsed(); }

  bool Exists(const std::string& relative) const;
  std::string ReadFile(const std::string& relative) const;
  // The user record file after the session, whole, and its fields.
  std::string UserRecordBytes() const { return ReadFile("EXITINFO.BBS"); }
  UserRecordFields UserRecordAfter() const;
  // The user record file as the session found it (written by Run or by the test).
  const std::string& UserRecordBefore() const { return userRecordBefore_; }
  // True when the door wrote the user record file (Run dates it back a day first).
  bool UserRecordRewritten() const;

 private:
  class WatchedConsole;
  void WriteBbsFiles();

  struct Answer {
    bool local = false;
    std::string key;
  };
  void GiveNextAnswer();
  void NoteLookFoundNoKey();
  void LookAtScreen();

  // Passes every run on to `target`.
  struct InterpreterSwitch : CommandInterpreter {
    CommandInterpreter* target = nullptr;
    using CommandInterpreter::Run;
    int Run(const std::string& command, const CommandIo& io,
            const std::vector<std::string>& values) override {
      return target->Run(command, io, values);
    }
  };

  std::deque<Answer> answers_;
  // Whether the door looked for a key and found none, and how much it had sent then.
  bool lookedForKey_ = false;
  size_t sentAtLook_ = 0;
  InterpreterSwitch interpreter_;
  std::map<std::string, bool> watched_texts_;
  TempDir dir_{"morva-bbs"};
  std::unique_ptr<WatchedConsole> watched_;
  std::unique_ptr<Door> door_;
  std::vector<std::string> reports_;
  std::string userRecordBefore_;
  bool expectErrorTrap_ = false;
  std::filesystem::file_time_type userRecordDatedBack_{};
};

}  // namespace morva::testing
