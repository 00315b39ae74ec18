// Uploads through whole sessions, with small shell scripts standing in for the protocol
// driver (it moves the files "the caller sent" from incoming/ into its working directory
// and writes the result log the test gives) and for the sysop's scanner.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/transfers/upload_processing.h"
#include "door/transfers/upload_request.h"
#include "door/transfers/virus_check.h"
#include "formats/caller_store.h"
#include "formats/text.h"
#include "harness.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_path.h"
#include "platform/os/ascii.h"
#include "platform/os/diagnostics.h"
#include "transfer_support.h"

namespace morva {
namespace {

using testing::Bytes;
using testing::ClockMovingInterpreter;
using testing::CountOf;
using testing::DoorSession;
using testing::DszLine;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string DosDir(DoorSession& bbs, const std::string& relative) {
  return UpperAscii(CanonicalDosPath(bbs.Path(relative))) + "\\";
}

// A BBS whose one protocol receives with updriver.sh: scanning off, private uploads off,
// the upload and private directories there.
class UploadBbs {
 public:
  explicit UploadBbs(const std::string& resultType = "D", int16_t filesAllowed = 10) {
    ProtocolRecord record;
    record.ProtocolKey = "Z";
    record.ProtocolDesc = "Test driver";
    record.DownloadCommand = "sh " + ShellWord(bbs.Path("updriver.sh"));
    record.UploadCommand = record.DownloadCommand;
    record.Efficiency = 100;
    record.ResultType = resultType;
    record.FilesAllowed = filesAllowed;
    bbs.protocols = {record};
    bbs.Config(kVirusScan) = "D";
    bbs.Config(kPrivateUploads) = "D";
    for (const char* dir : {"uploads", "private", "incoming"}) {
      std::filesystem::create_directories(bbs.Path(dir));
    }
    Driver("exit 0");
  }

  // The driver: records its arguments and working directory, moves incoming/* into its
  // working directory, copies result.log to the result log, then runs `tail`.
  void Driver(const std::string& tail) {
    const std::string b = ShellWord(bbs.Path());
    bbs.WriteFile("updriver.sh", "printf '%s\\n' \"$@\" > " + b +
                                     "/driver-args.txt\n"
                                     "pwd > " +
                                     b +
                                     "/driver-cwd.txt\n"
                                     "for f in " +
                                     b +
                                     "/incoming/*; do [ -f \"$f\" ] && mv \"$f\" .; done\n"
                                     "[ -f " +
                                     b + "/result.log ] && cat " + b + "/result.log > " + b +
                                     "/dsz.log\n" + tail + "\n");
  }
  // A file the caller sends, and its result-log line (bare name) when `logged`.
  void Sends(const std::string& name, size_t size, bool logged = true) {
    bbs.WriteFile("incoming/" + name, Bytes(size));
    if (logged) log_ += DszLine('Z', size, name);
    bbs.WriteFile("result.log", log_);
  }
  // The scanner: scan.sh gets the file as $1; records it and its working directory.
  void Scanner(const std::string& body) {
    const std::string b = ShellWord(bbs.Path());
    bbs.WriteFile("scan.sh",
                  "printf '%s %s\\n' \"$1\" \"$(pwd)\" >> " + b + "/scan-args.txt\n" + body + "\n");
    bbs.Config(kVirusScan) = "E";
    bbs.Config(kScanCommand) = "sh " + bbs.Path("scan.sh") + " F$";
    bbs.Config(kConvertCommand) = "sh " + bbs.Path("scan.sh") + " F$";
  }
  // The request from the main menu: each name with its one-line description (and the
  // private answer when private uploads are on), Enter, the start, a key the driver gets.
  struct Announced {
    std::string name;
    std::string description;
    std::string privateAnswer;  // empty: no question
  };
  void Request(const std::vector<Announced>& names, bool endWithEnter = true) {
    bbs.CallerTypes("U\r");
    for (const Announced& a : names) {
      bbs.CallerTypes(a.name + "\r" + a.description + "\r\r" + a.privateAnswer);
    }
    if (endWithEnter) bbs.CallerTypes("\r");
    bbs.CallerTypes("\r");  // starts the transfer
  }

  DoorSession bbs;

 private:
  std::string log_;
};

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

std::string GetPath() {
  const char* path = getenv("PATH");
  return path == nullptr ? "/usr/bin:/bin" : path;
}

const char* const kQbbsTime = "20-Dec-26 14:00";

// The door's diagnostics to the journal while it lives.
class JournalCapture {
 public:
  JournalCapture() : previous_(SetJournalWriter(Capture)) { Captured().clear(); }
  ~JournalCapture() { SetJournalWriter(previous_); }
  JournalCapture(const JournalCapture&) = delete;
  JournalCapture& operator=(const JournalCapture&) = delete;
  const std::vector<std::string>& Lines() const { return Captured(); }

 private:
  static std::vector<std::string>& Captured() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Capture(std::string_view line) { Captured().emplace_back(line); }
  JournalWriter previous_;
};

TEST(UploadTest, ResultLogUploadIsListedLoggedAndCredited) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  up.Sends("NEW.ZIP", 3000);
  up.Sends("EXTRA.ZIP", 100);  // not announced: asked for its description
  up.Request({{"new", "A new file", ""}});
  bbs.CallerTypes("Sent along\r\r");
  bbs.CallerTypes("R");
  bbs.Run();

  const std::string plain = bbs.SentPlain();
  EXPECT_THAT(plain,
              HasSubstr("With Test driver You may upload up to 10 files at a time\r\n"
                        "ZIP File extension is assumed\r\n\r\n Enter /C to change protocol"));
  EXPECT_THAT(plain, HasSubstr("Enter Filename # 1 >new\r\nChecking for NEW.ZIP, Please Wait...\r\n"
                               "Filename does not Exist, OK To Upload...\r\n"
                               "Enter Description For NEW.ZIP Enter blank line to Quit\r\n"));
  EXPECT_THAT(plain, HasSubstr("Hit enter to start your Upload...or <A>bort..."));
  EXPECT_THAT(plain, HasSubstr("Start your transfer now!......."));
  EXPECT_THAT(plain, HasSubstr("Enter Description For EXTRA.ZIP"));
  EXPECT_THAT(plain, Not(HasSubstr("File not Sent")));
  // The driver ran in the upload directory and got no names (a batch protocol).
  EXPECT_EQ(bbs.ReadFile("driver-args.txt"), "\n");
  EXPECT_TRUE(
      std::filesystem::equivalent(FirstLine(bbs.ReadFile("driver-cwd.txt")), bbs.Path("uploads")));
  EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"),
            "NEW.ZIP      [0] A new file \r\nEXTRA.ZIP    [0] Sent along \r\n");
  const std::string up_ = DosDir(bbs, "uploads");
  EXPECT_EQ(bbs.ReadFile("system.log"), std::string(kQbbsTime) + "  Upload  " + up_ +
                                            "NEW.ZIP, 3000 bytes\r\n" + kQbbsTime + "  Upload  " +
                                            up_ + "EXTRA.ZIP, 100 bytes\r\n");
  EXPECT_EQ(bbs.ReadFile("Uploads.log"),
            std::string(kQbbsTime) + "  Upload  " + up_ + "NEW.ZIP, 3000 bytes JOHN SMITH\r\n" +
                kQbbsTime + "  Upload  " + up_ + "EXTRA.ZIP, 100 bytes JOHN SMITH\r\n");
  const UserRecordFields after = bbs.UserRecordAfter();
  EXPECT_EQ(after.UserUploads, 1 + 2);
  EXPECT_EQ(after.UserUpK, 100 + 2);
  EXPECT_FALSE(bbs.Exists("dsz.log"));
  // Re-dated to today 12:30.
  struct stat st {};
  ASSERT_EQ(stat(bbs.Path("uploads/NEW.ZIP").c_str(), &st), 0);
  tm local{};
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_hour * 100 + local.tm_min, 1230);
  EXPECT_EQ(local.tm_mday, 20);
}

// Drops the carrier once the upload driver has run.
class DroppingInterpreter : public CommandInterpreterWrapper {
 public:
  explicit DroppingInterpreter(testing::ScriptedLink& link, bool drops = true)
      : CommandInterpreterWrapper(SystemCommandInterpreter()), link_(link), drops_(drops) {}
  using CommandInterpreterWrapper::Run;
  int Run(const std::string& command, const CommandIo& io,
          const std::vector<std::string>& values) override {
    const int status = CommandInterpreterWrapper::Run(command, io, values);
    if (drops_ && command.find("updriver.sh") != std::string::npos) link_.SetCarrier(false);
    return status;
  }

 private:
  testing::ScriptedLink& link_;
  bool drops_;
};

// An upload nobody announced whose archive describes itself (FILE_ID.DIZ, read by the
// describer MORVA_MVSCAN names) is listed with that description, its first line on the
// entry, the rest as continuation lines under the description's column; nobody is asked.
// An announced upload keeps what the caller typed. A describer that is missing, finds
// nothing, fails or runs out of time leaves the caller to type it.
TEST(UploadTest, AnUnannouncedArchiveIsDescribedByItsFileIdDiz) {
  struct Case {
    const char* name;
    std::string describer;  // the script's body; "": MORVA_MVSCAN names no program
    bool empty = false;     // MORVA_MVSCAN set to nothing
    const char* listed;     // EXTRA.ZIP's lines in the list (after "EXTRA.ZIP    [0] ")
    bool asked = false;
    bool dropped = false;  // the caller hangs up after the transfer
    bool onPath = false;   // MORVA_MVSCAN unset; the describer is mvscan on PATH
  } cases[] = {
      {"two lines", "printf 'Cool util v1\\nsecond  line\\n'", false,
       "Cool util v1\r\n                 second  line\r\n"},
      {"cleaned and cut",
       "printf '\\033[1;31mRED\\033[0m\\001\\n\\n" + std::string(50, 'x') +
           "\\n1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\\n'",
       false, nullptr},
      {"none in it", "exit 1", false, "Typed \r\n", true},
      {"could not read", "printf 'half\\n'; exit 2", false, "Typed \r\n", true},
      {"out of time", "sleep 30", false, "Typed \r\n", true},
      {"no describer", "", false, "Typed \r\n", true},
      {"describer turned off", "printf 'never\\n'", true, "Typed \r\n", true},
      {"caller gone", "printf 'Described\\n'", false, "Described\r\n", false, true},
      {"mvscan on PATH", "printf 'Found\\n'", false, "Found\r\n", false, false, true},
      {"no mvscan on PATH", "", false, "Typed \r\n", true, false, true},
  };
  const std::string path = getenv("PATH") == nullptr ? "/usr/bin:/bin" : getenv("PATH");
  for (const Case& c : cases) {
    UploadBbs up;
    DoorSession& bbs = up.bbs;
    const std::string args = ShellWord(bbs.Path("diz-args.txt"));
    bbs.WriteFile("bin/describe",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + args + "\n" + c.describer + "\n");
    std::filesystem::permissions(bbs.Path("bin/describe"), std::filesystem::perms::owner_all);
    if (c.onPath) {
      unsetenv("MORVA_MVSCAN");
      if (!c.describer.empty()) {
        std::filesystem::rename(bbs.Path("bin/describe"), bbs.Path("bin/mvscan"));
      }
      setenv("PATH", (bbs.Path("bin") + ":" + path).c_str(), 1);
    } else {
      setenv("MORVA_MVSCAN",
             c.empty                ? ""
             : !c.describer.empty() ? bbs.Path("bin/describe").c_str()
                                    : "/no/such",
             1);
    }
    setenv("MORVA_SCAN_TIME_LIMIT", "1", 1);
    DroppingInterpreter drops(bbs.link, c.dropped);
    bbs.UseInterpreter(drops);
    up.Sends("NEW.ZIP", 30);
    up.Sends("EXTRA.ZIP", 10);  // not announced
    up.Request({{"new", "Announced", ""}});
    if (c.asked) bbs.CallerTypes("Typed\r\r");
    bbs.CallerTypes("R");
    bbs.Run();
    unsetenv("MORVA_MVSCAN");
    unsetenv("MORVA_SCAN_TIME_LIMIT");
    setenv("PATH", path.c_str(), 1);
    const std::string list = bbs.ReadFile("uploads/Files.bbs");
    EXPECT_THAT(list, StartsWith("NEW.ZIP      [0] Announced \r\n")) << c.name;
    if (c.listed != nullptr) {
      EXPECT_THAT(list, HasSubstr(std::string("\r\nEXTRA.ZIP    [0] ") + c.listed)) << c.name;
    } else {
      EXPECT_THAT(list, HasSubstr("\r\nEXTRA.ZIP    [0] RED\r\n" + std::string(17, ' ') +
                                  std::string(45, 'x') + "\r\n"))
          << c.name;
      EXPECT_EQ(CountOf(list, "\r\n"), 1 + 10) << c.name;
    }
    EXPECT_EQ(CountOf(bbs.SentPlain(), "Enter Description For EXTRA.ZIP"), c.asked ? 1 : 0)
        << c.name;
    // Only the unannounced file went to the describer, by its host path.
    if (!c.describer.empty() && !c.empty) {
      EXPECT_EQ(bbs.ReadFile("diz-args.txt"), "--diz\n" + bbs.Path("uploads/EXTRA.ZIP") + "\n")
          << c.name;
    } else {
      EXPECT_FALSE(bbs.Exists("diz-args.txt")) << c.name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(bbs.Path())) {
      EXPECT_THAT(entry.path().filename().string(), Not(StartsWith("diz1-"))) << c.name;
    }
  }
}

TEST(UploadTest, RefusedNamesAndBothDuplicateChecks) {
  struct Case {
    const char* dupeCheckType;
    std::vector<std::string> refused;  // typed, each "File already Exists!"
    std::string accepted;              // typed, accepted as # 1
  } cases[] = {
      // Directories: another extension of the same base counts; an area left out of
      // global searches is not searched.
      {"D", {"FILE", "LISTED.ZIP"}, "HID"},
      // File lists: every area's list, global search or not; the disk is not looked at.
      {"F", {"LISTED"}, "FILE"},
  };
  for (const Case& c : cases) {
    UploadBbs up;
    DoorSession& bbs = up.bbs;
    bbs.Config(kDupeCheckType) = c.dupeCheckType;
    bbs.WriteFile("files/util/FILE.ARJ", "x");
    bbs.WriteFile("files/util/LISTED.ZIP", "x");
    AreaEntry& hidden = bbs.AddArea("Hidden", "files/hidden");
    hidden.GlobalSearch = "N";
    bbs.WriteFile("files/hidden/HID.ZIP", "x");
    bbs.WriteFile("files/hidden/FILES.BBS", "LISTED.ARJ   In a list\r\n");
    bbs.WriteFile("uploads/HERE.ZIP", "x");
    bbs.WriteFile("file.lst", "junk.zip\r\n");
    bbs.CallerTypes("U\r");
    bbs.CallerTypes("a b\r");  // refused silently
    for (const std::string& name : c.refused) bbs.CallerTypes(name + "\r");
    bbs.CallerTypes(c.accepted + "\rIts text\r\r");
    bbs.CallerTypes(c.accepted + "\r");  // the same name again
    bbs.CallerTypes("here\r");           // already in the upload directory
    bbs.CallerTypes("junk\r");           // unwanted
    bbs.CallerTypes("\r");
    bbs.CallerTypes("A");  // abort at the start
    bbs.CallerTypes("R");
    bbs.Run();
    const std::string plain = bbs.SentPlain();
    EXPECT_EQ(CountOf(plain, "File already Exists! Thanks anyway..."),
              static_cast<int>(c.refused.size()) + 2)
        << c.dupeCheckType;
    EXPECT_EQ(CountOf(plain, "Unwanted File! Thanks anyway..."), 1) << c.dupeCheckType;
    EXPECT_EQ(CountOf(plain, "Enter Filename # 1 >"), static_cast<int>(c.refused.size()) + 2)
        << c.dupeCheckType;
    EXPECT_EQ(CountOf(plain, "Enter Filename # 2 >"), 4) << c.dupeCheckType;
    EXPECT_EQ(CountOf(plain, "OK To Upload..."), 1) << c.dupeCheckType;
    EXPECT_FALSE(bbs.Exists("driver-args.txt")) << c.dupeCheckType;  // aborted
  }
}

TEST(UploadTest, EnterAtTheFirstNameLeavesAndChangingProtocolKeepsThePrompts) {
  {
    UploadBbs up;
    up.bbs.CallerTypes("U\r\rR");
    up.bbs.Run();
    EXPECT_THAT(up.bbs.SentPlain(), Not(HasSubstr("Hit enter to start your Upload")));
  }
  UploadBbs up(/*resultType=*/"D", /*filesAllowed=*/2);
  DoorSession& bbs = up.bbs;
  ProtocolRecord single = bbs.protocols[0];
  single.ProtocolKey = "X";
  single.ProtocolDesc = "Single";
  single.FilesAllowed = 1;
  bbs.protocols.push_back(single);
  up.Sends("A.ZIP", 10);
  bbs.CallerTypes("U\r/C\rXN");  // the one-file protocol from the first prompt on, not kept
  bbs.CallerTypes("a\rText\r\r\r\rx");
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string plain = bbs.SentPlain();
  // Two prompts as the request began, the name to the one-file driver as a word.
  EXPECT_THAT(plain, HasSubstr("Enter Filename # 2 >"));
  EXPECT_EQ(bbs.ReadFile("driver-args.txt"), "A.ZIP\n");
  EXPECT_THAT(bbs.ReadFile("uploads/Files.bbs"), HasSubstr("A.ZIP        [0] Text "));
}

TEST(UploadTest, DescriptionEntry) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  up.Sends("LONG.ZIP", 10);
  up.Sends("SHORT.ZIP", 10);
  const std::string line(79, 'd');
  bbs.CallerTypes("U\rlong\r");
  // Seven full lines (a full line needs no Enter) pass 500 characters: the entry ends
  // after the seventh.
  for (int i = 0; i < 7; ++i) bbs.CallerTypes(line);
  bbs.CallerTypes("short\r");
  bbs.CallerTypes("\r");  // a blank line first: a description is required
  bbs.CallerTypes("One\r\r");
  bbs.CallerTypes("\r\rx");
  bbs.CallerTypes("R");
  bbs.Run();
  std::string expected = line;
  for (int i = 1; i < 7; ++i) expected += " " + line;
  EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"),
            "LONG.ZIP     [0] " + expected + "\r\nSHORT.ZIP    [0] One \r\n");
  EXPECT_EQ(CountOf(bbs.SentPlain(), "Enter Description For SHORT.ZIP"), 2);
}

TEST(UploadTest, PrivateUploads) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  bbs.Config(kPrivateUploads) = "E";
  up.Sends("SECRET.ZIP", 2048);
  up.Sends("TILDE.ZIP", 10);
  up.Request({{"secret", "For you", "Y"}, {"tilde", "~not private", "N"}});
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("Is this a Private upload for Sysop Only? Y/N>"));
  EXPECT_FALSE(bbs.Exists("uploads/SECRET.ZIP"));
  EXPECT_EQ(bbs.ReadFile("private/SECRET.ZIP"), Bytes(2048));
  EXPECT_EQ(bbs.ReadFile("private/FILES.BBS"), "SECRET.ZIP   [0] For you \r\n");
  // "~" typed is text: only the answer makes an upload private.
  EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"), "TILDE.ZIP    [0] ~not private \r\n");
  const std::string priv = CanonicalDosPath(bbs.Path("private")) + "\\";
  EXPECT_THAT(bbs.ReadFile("system.log"),
              HasSubstr("  Upload (Private)  " + priv + "SECRET.ZIP, 2048 bytes\r\n"));
  EXPECT_THAT(bbs.ReadFile("Uploads.log"),
              HasSubstr("  Upload (Private)  " + priv + "SECRET.ZIP, 2048 bytes JOHN SMITH\r\n"));
  EXPECT_EQ(bbs.UserRecordAfter().UserUploads, 1 + 2);
}

TEST(UploadTest, PrivateUploadWithoutPrivateDirectoryStaysUnlisted) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  bbs.Config(kPrivateUploads) = "E";
  bbs.Config(kBbsType) = "Remote Access";
  std::filesystem::remove(bbs.Path("private"));
  up.Sends("SECRET.ZIP", 10);
  up.Sends("PUBLIC.ZIP", 10);
  up.Request({{"secret", "For you", "Y"}, {"public", "For all", "N"}});
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("Private upload could not be moved, SECRET.ZIP"));
  EXPECT_EQ(bbs.ReadFile("uploads/SECRET.ZIP"), Bytes(10));
  EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"), "PUBLIC.ZIP   [0] For all \r\n");
  const std::string log = bbs.ReadFile("system.log");
  EXPECT_THAT(log, HasSubstr("  Private Upload not Moved (no private directory)! " +
                             DosDir(bbs, "uploads") + "SECRET.ZIP Check upload!\r\n"));
  EXPECT_EQ(CountOf(log, " Upload  "), 2);  // both arrived and are booked
}

TEST(UploadTest, LogLinesInBothStylesAndTheCounterField) {
  struct Case {
    const char* bbsType;
    const char* filesCounter;
  } cases[] = {{"QUICKBBS", "D"}, {"Remote Access", "E"}};
  for (const Case& c : cases) {
    UploadBbs up;
    DoorSession& bbs = up.bbs;
    bbs.Config(kBbsType) = c.bbsType;
    bbs.Config(kFilesCounter) = c.filesCounter;
    bbs.Config(kPrivateUploads) = "E";
    up.Sends("NEW.ZIP", 3000);
    up.Sends("PRIV.ZIP", 20);
    up.Request({{"new", "A new file", "N"}, {"priv", "Mine", "Y"}});
    bbs.CallerTypes("R");
    bbs.Run();
    const std::string path = DosDir(bbs, "uploads") + "NEW.ZIP";
    const std::string priv = CanonicalDosPath(bbs.Path("private")) + "\\PRIV.ZIP";
    const std::string log = bbs.ReadFile("system.log");
    const std::string own = bbs.ReadFile("Uploads.log");
    if (std::string(c.bbsType) == "QUICKBBS") {
      EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"), "NEW.ZIP      A new file \r\n");
      EXPECT_EQ(log, std::string(kQbbsTime) + "  Upload  " + path + ", 3000 bytes\r\n" + kQbbsTime +
                         "  Upload (Private)  " + priv + ", 20 bytes\r\n");
      EXPECT_EQ(own, std::string(kQbbsTime) + "  Upload  " + path + ", 3000 bytes JOHN SMITH\r\n" +
                         kQbbsTime + "  Upload (Private)  " + priv + ", 20 bytes JOHN SMITH\r\n");
    } else {
      EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"), "NEW.ZIP      [0] A new file \r\n");
      // "> dd-Mon hh:mm:ss  RA0n Upload  PATH, SIZE bytes"; no private marker.
      EXPECT_THAT(log, StartsWith("> 20-Dec 14:00:"));
      EXPECT_THAT(log, HasSubstr("  RA01 Upload  " + path + ", 3000 bytes\r\n"));
      EXPECT_THAT(log, HasSubstr("  RA01 Upload  " + priv + ", 20 bytes\r\n"));
      EXPECT_THAT(own, StartsWith("> 20-Dec 14:00:"));
      EXPECT_THAT(own, HasSubstr("  " + path + ", 3000 bytes - JOHN SMITH\r\n"));
      EXPECT_THAT(own, HasSubstr("  " + priv + ", 20 bytes - JOHN SMITH\r\n"));
    }
  }
}

TEST(UploadTest, ScannerVerdicts) {
  struct Case {
    const char* name;
    std::string script;
    const char* uploaded;
    const char* listedAs;  // nullptr: not listed
    const char* shown;
    const char* logged;  // in the system log, before the path
    const char* keptInCheck;
    const char* journal;  // the diagnostic after the path; nullptr: none
  } cases[] = {
      {"clean", "exit 0", "GOOD.ZIP", "GOOD.ZIP", "No Virus Detected in this File!", "  Upload  ",
       nullptr, nullptr},
      {"virus", "exit 1", "BAD.ZIP", nullptr, "Virus Detected in ", "  Virus Detected! ", nullptr,
       ": virus found: exit status 1"},
      {"deleted by the scanner", "rm -f \"$1\"", "BAD.TXT", nullptr, "Virus Detected in ",
       "  Virus Detected! ", nullptr,
       ": virus found: the file is gone after the check (exit status 0)"},
      {"corrupted", "exit 2", "BROKEN.ZIP", nullptr, "  Corrupted Archive ",
       "  Corrupted Archive! ", "BROKEN.ZIP", ": corrupted archive: exit status 2"},
      {"scanner missing", "no-such-scanner-program \"$1\"", "NOSCAN.TXT", nullptr, "  Not Checked ",
       "  Upload not Checked! ", "NOSCAN.TXT", ": could not check: exit status 127"},
      {"scanner killed", "kill -9 $$", "KILLED.ZIP", nullptr, "  Not Checked ",
       "  Upload not Checked! ", "KILLED.ZIP",
       ": could not check: the command was ended by signal 9"},
      // mvscan's report says why; the caller is not told.
      {"reported, could not check",
       "printf 'status 2\\nverdict unchecked\\nreason no database in /var/lib/clamav\\n' "
       "> \"$MORVA_SCAN_REPORT\"; exit 2",
       "NODB.ZIP", nullptr, "  Not Checked ", "  Upload not Checked! ", "NODB.ZIP",
       ": could not check: no database in /var/lib/clamav"},
      {"reported virus",
       "printf 'status 1\\nverdict virus\\nreason Eicar-Signature FOUND\\n' "
       "> \"$MORVA_SCAN_REPORT\"; exit 1",
       "EICAR.ZIP", nullptr, "Virus Detected in ", "  Virus Detected! ", nullptr,
       ": virus found: Eicar-Signature FOUND"},
      {"converted", "mv \"$1\" \"${1%.ARC}.ZIP\"", "FILE.ARC", "FILE.ZIP",
       "No Virus Detected in this File!", "  Upload  ", nullptr, nullptr},
      // The result log is gone before anything is booked.
      {"log taken first", "[ -f \"$DSZ\" ] && exit 1; exit 0", "LOG.ZIP", "LOG.ZIP",
       "No Virus Detected in this File!", "  Upload  ", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    UploadBbs up;
    DoorSession& bbs = up.bbs;
    up.Scanner("DSZ=" + ShellWord(bbs.Path("dsz.log")) + "\n" + c.script);
    up.Sends(c.uploaded, 500);
    up.Request({{c.uploaded, "Scanned", ""}});
    bbs.CallerTypes("\r");  // the pause after a virus (or a key taken while waiting)
    bbs.CallerTypes("R");
    const JournalCapture journal;
    bbs.Run();
    const std::string uploads = DosDir(bbs, "uploads");
    const std::string plain = bbs.SentPlain();
    if (c.journal != nullptr) {
      EXPECT_THAT(journal.Lines(),
                  ::testing::Contains(HasSubstr("check of " + uploads + c.uploaded + c.journal)))
          << c.name;
      EXPECT_THAT(plain, Not(HasSubstr(std::string(c.journal).substr(2)))) << c.name;
    } else {
      EXPECT_THAT(journal.Lines(), Not(::testing::Contains(HasSubstr("check of ")))) << c.name;
    }
    EXPECT_THAT(plain, HasSubstr("Scanning Uploads for Virus and Converting Archives,\r\n"
                                 "Infected or Corrupted Files will be Deleted!\r\n\r\nChecking " +
                                 uploads + c.uploaded + "...Please be Patient"))
        << c.name;
    EXPECT_THAT(plain, HasSubstr(c.shown)) << c.name;
    // The scanner got the file's host path and ran in the upload directory.
    const std::string args = bbs.ReadFile("scan-args.txt");
    EXPECT_EQ(args.substr(0, args.find(' ')), bbs.Path("uploads/") + c.uploaded) << c.name;
    EXPECT_TRUE(std::filesystem::equivalent(RightTrim(FirstLine(args.substr(args.find(' ') + 1))),
                                            bbs.Path("uploads")))
        << c.name;
    const std::string log = bbs.ReadFile("system.log");
    EXPECT_THAT(log, HasSubstr(c.logged)) << c.name;
    if (c.listedAs != nullptr) {
      EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"),
                std::string(c.listedAs) + std::string(13 - std::string(c.listedAs).size(), ' ') +
                    "[0] Scanned \r\n")
          << c.name;
      EXPECT_THAT(log, HasSubstr(uploads + c.listedAs + ", 500 bytes")) << c.name;
      EXPECT_EQ(bbs.UserRecordAfter().UserUploads, 2) << c.name;
    } else {
      EXPECT_FALSE(bbs.Exists("uploads/Files.bbs")) << c.name;
      EXPECT_FALSE(bbs.Exists(std::string("uploads/") + c.uploaded)) << c.name;
      EXPECT_EQ(bbs.UserRecordAfter().UserUploads, 1) << c.name;
    }
    if (c.keptInCheck != nullptr) {
      EXPECT_EQ(bbs.ReadFile(std::string("CHECK/") + c.keptInCheck), Bytes(500)) << c.name;
      EXPECT_THAT(log, HasSubstr(bbs.door().session.StartDrive + bbs.door().session.StartDir +
                                 "\\CHECK\\" + c.keptInCheck + " Check Upload!"))
          << c.name;
    }
    // s.bat is the node's and is gone.
    for (const auto& entry : std::filesystem::directory_iterator(bbs.Path())) {
      EXPECT_THAT(entry.path().filename().string(), Not(StartsWith("s1-"))) << c.name;
    }
  }
}

TEST(UploadTest, WithoutAUserRecordTheUploadAndItsCreditAreBookedInTheDoorsRecord) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  bbs.writeUserRecord = false;
  bbs.Config(kUploadCredit) = "2";
  ClockMovingInterpreter driverTakesThreeMinutes(bbs.clock, 180);
  bbs.UseInterpreter(driverTakesThreeMinutes);
  up.Sends("NEW.ZIP", 3000);
  up.Request({{"new", "Text", ""}});
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.door().user.UserUploads, 1);
  CallerStore store = CallerStore::Open(bbs.Path(kCallerStoreName));
  const CallerStoreRecord john = store.Find("JOHN SMITH");
  EXPECT_EQ(john.Uploads, 1);
  EXPECT_EQ(john.UpK, 2);
  EXPECT_EQ(john.UploadCredit, 6);
  EXPECT_EQ(john.Downloads, 0);
  EXPECT_FALSE(bbs.Exists("EXITINFO.BBS"));
}

TEST(UploadTest, TimeCredit) {
  struct Case {
    const char* credit;
    bool fileArrives;
    int64_t given;
  } cases[] = {{"0", true, 0}, {"1", true, 3}, {"2", true, 6}, {"2", false, 0}};
  for (const Case& c : cases) {
    UploadBbs up;
    DoorSession& bbs = up.bbs;
    bbs.Config(kUploadCredit) = c.credit;
    ClockMovingInterpreter driverTakesThreeMinutes(bbs.clock, 180);
    bbs.UseInterpreter(driverTakesThreeMinutes);
    if (c.fileArrives) {
      up.Sends("NEW.ZIP", 10);
    } else {
      bbs.WriteFile("result.log", DszLine('E', 10, "NEW.ZIP"));
    }
    up.Request({{"new", "Text", ""}});
    if (!c.fileArrives) bbs.CallerTypes("\r");  // the pause after "File not Sent..."
    bbs.CallerTypes("R");
    bbs.Run();
    const UserRecordFields after = bbs.UserRecordAfter();
    EXPECT_EQ(after.UserTimeLimit, 90 + c.given) << c.credit << c.fileArrives;
    EXPECT_EQ(after.UserElapsed, 12 - c.given) << c.credit << c.fileArrives;
    EXPECT_EQ(bbs.door().session.TimeAllowed, 60 + c.given) << c.credit << c.fileArrives;
    if (!c.fileArrives) {
      EXPECT_THAT(bbs.SentPlain(), HasSubstr("File not Sent..."));
    }
  }
}

TEST(UploadTest, ErrorlevelAndTimedUploads) {
  struct Case {
    const char* name;
    const char* type;
    const char* driverTail;
    double driverSeconds;
    bool secondArrives;
    bool sent;  // judged successful
  } cases[] = {
      {"errorlevel 0, one file missing", "E", "exit 0", 120, false, true},
      {"errorlevel 1", "E", "exit 1", 120, true, false},
      {"timed, long enough", "O", "exit 0", 120, true, true},
      {"timed, too quick", "O", "exit 0", 0, true, false},
  };
  for (const Case& c : cases) {
    UploadBbs up(c.type, 2);
    DoorSession& bbs = up.bbs;
    up.Driver(c.driverTail);
    ClockMovingInterpreter clockMoves(bbs.clock, c.driverSeconds);
    bbs.UseInterpreter(clockMoves);
    // 38400 bps: 3200 bytes a second; A.ZIP takes a minute.
    up.Sends("A.ZIP", 3200 * 60, false);
    if (c.secondArrives) up.Sends("B.ZIP", 10, false);
    up.Request({{"a", "First", ""}, {"b", "Second", ""}}, false);
    bbs.CallerTypes("\r");  // the pause after "File not Sent..." (or a key taken while waiting)
    bbs.CallerTypes("R");
    bbs.Run();
    const std::string plain = bbs.SentPlain();
    // dl.bat ran in the upload's own staging directory in the upload directory, from the
    // door's directory, and is gone; so is the staging directory.
    const std::string staging = ".up1-" + std::to_string(getpid()) + ".in";
    EXPECT_EQ(std::filesystem::path(FirstLine(bbs.ReadFile("driver-cwd.txt"))).filename(), staging)
        << c.name;
    EXPECT_TRUE(std::filesystem::equivalent(
        std::filesystem::path(FirstLine(bbs.ReadFile("driver-cwd.txt"))).parent_path(),
        bbs.Path("uploads")))
        << c.name;
    EXPECT_FALSE(bbs.Exists("uploads/" + staging)) << c.name;
    EXPECT_FALSE(bbs.Exists("uploads/dl1-" + std::to_string(getpid()) + ".bat")) << c.name;
    EXPECT_FALSE(bbs.Exists("dl1-" + std::to_string(getpid()) + ".bat")) << c.name;
    if (!c.sent) {
      EXPECT_THAT(plain, HasSubstr("File not Sent...")) << c.name;
      EXPECT_FALSE(bbs.Exists("uploads/Files.bbs")) << c.name;
      EXPECT_EQ(bbs.UserRecordAfter().UserTimeLimit, 90) << c.name;
      continue;
    }
    EXPECT_THAT(bbs.ReadFile("uploads/Files.bbs"), HasSubstr("A.ZIP        [0] First \r\n"))
        << c.name;
    EXPECT_EQ(bbs.UserRecordAfter().UserTimeLimit, 90 + 2) << c.name;
    if (c.secondArrives) {
      EXPECT_THAT(bbs.ReadFile("uploads/Files.bbs"), HasSubstr("B.ZIP        [0] Second \r\n"))
          << c.name;
    } else {
      EXPECT_EQ(CountOf(plain, "File Not Recieved..."), 1) << c.name;
      EXPECT_EQ(bbs.UserRecordAfter().UserUploads, 1 + 1) << c.name;
    }
  }
}

// An errorlevel or timed driver names no file: what it received into its staging directory
// and was not announced is scanned (when uploads are scanned) and goes the announced file's
// way (listed with the caller's description after a successful upload, kept for the sysop
// after a failed one). The journal names the staging directory before the driver runs.
TEST(UploadTest, UnannouncedFilesOfErrorlevelAndTimedUploadsAreChecked) {
  struct Case {
    const char* name;
    const char* type;
    const char* driverTail;
    double driverSeconds;
    bool sent;
    bool scanned;
  } cases[] = {
      {"errorlevel 0", "E", "exit 0", 120, true, true},
      {"errorlevel 1", "E", "exit 1", 120, false, true},
      {"timed, long enough", "O", "exit 0", 120, true, true},
      {"timed, too quick", "O", "exit 0", 0, false, true},
      {"errorlevel 0, not scanned", "E", "exit 0", 120, true, false},
      {"errorlevel 1, not scanned", "E", "exit 1", 120, false, false},
      {"timed, too quick, not scanned", "O", "exit 0", 0, false, false},
  };
  for (const Case& c : cases) {
    UploadBbs up(c.type, 1);
    DoorSession& bbs = up.bbs;
    up.Scanner("exit 0");
    if (!c.scanned) bbs.Config(kVirusScan) = "D";
    const std::string job = ShellWord(bbs.Path("up1-" + std::to_string(getpid()) + ".job"));
    up.Driver(std::string("cp ") + job + " " + ShellWord(bbs.Path("seen.job")) + "\n" +
              c.driverTail);
    ClockMovingInterpreter clockMoves(bbs.clock, c.driverSeconds);
    bbs.UseInterpreter(clockMoves);
    bbs.WriteFile("uploads/OLD.ZIP", "there before");
    up.Sends("A.ZIP", 3200 * 60, false);
    up.Sends("EXTRA.ZIP", 10, false);  // not announced
    up.Request({{"a", "First", ""}}, false);
    bbs.CallerTypes(c.sent ? "Sent along\r\r" : "\r");
    bbs.CallerTypes("R");
    bbs.Run();
    const std::string seen = bbs.ReadFile("seen.job");
    EXPECT_THAT(seen, HasSubstr("stage " + DosDir(bbs, "uploads") + ".up1-" +
                                std::to_string(getpid()) + ".in\\\n"))
        << c.name;
    EXPECT_THAT(seen, HasSubstr("expect A.ZIP\n")) << c.name;
    EXPECT_THAT(seen, Not(HasSubstr("EXTRA.ZIP"))) << c.name;
    EXPECT_EQ(bbs.ReadFile("uploads/OLD.ZIP"), "there before") << c.name;
    EXPECT_EQ(bbs.Exists("scan-args.txt"), c.sent && c.scanned) << c.name;
    if (c.sent) {
      if (c.scanned) {
        EXPECT_THAT(bbs.ReadFile("scan-args.txt"), HasSubstr("EXTRA.ZIP")) << c.name;
      }
      EXPECT_THAT(bbs.ReadFile("uploads/Files.bbs"), HasSubstr("EXTRA.ZIP    [0] Sent along \r\n"))
          << c.name;
    } else {
      EXPECT_EQ(bbs.ReadFile("CHECK/EXTRA.ZIP"), Bytes(10)) << c.name;
      EXPECT_FALSE(bbs.Exists("uploads/EXTRA.ZIP")) << c.name;
      EXPECT_FALSE(bbs.Exists("uploads/Files.bbs")) << c.name;
    }
    EXPECT_FALSE(bbs.Exists("up1-" + std::to_string(getpid()) + ".job")) << c.name;
  }
}

// What an errorlevel driver received is exactly what is in its staging directory: another
// node's upload that lands in the upload directory meanwhile, and a list another node
// writes there, are neither credited nor touched. A received file never replaces a file of
// the upload directory, never becomes its list (or another reserved name) and is never a
// link: each of those goes to the check directory, or is dropped, and the rest is listed.
TEST(UploadTest, AnErrorlevelUploadTakesOnlyWhatItsDriverReceived) {
  UploadBbs up("E", 1);
  DoorSession& bbs = up.bbs;
  const std::string b = ShellWord(bbs.Path());
  // While the driver runs another node lists an upload of its own, which arrived there.
  up.Driver(
      "printf 'other' > ../OTHER.ZIP\n"
      "printf 'OTHER.ZIP    [0] Another node\\r\\n' > ../Files.bbs\n"
      "ln -s " +
      b +
      "/secret.txt LINK.ZIP\n"
      "printf 'x' > '..\\NOTES.TXT'\n"
      "ls -a .. > " +
      b +
      "/during.txt\n"
      "exit 0");
  bbs.WriteFile("secret.txt", "the sysop's");
  bbs.WriteFile("uploads/OLD.ZIP", "there before");
  bbs.WriteFile("uploads/NOTES.TXT", "not the caller's");
  up.Sends("A.ZIP", 10, false);
  up.Sends("EXTRA.ZIP", 20, false);                                 // not announced: described
  bbs.WriteFile("incoming/FILES.BBS", "EVIL.ZIP     \x1b[2J\r\n");  // would be the list
  bbs.WriteFile("incoming/OLD.ZIP", "the caller's");                // a name taken
  up.Request({{"a", "First", ""}}, false);
  bbs.CallerTypes("Sent along\r\r");
  bbs.CallerTypes("R");
  bbs.Run();
  // Nothing half-received was in the upload directory while the driver ran.
  const std::string during = bbs.ReadFile("during.txt");
  EXPECT_THAT(during, Not(HasSubstr("A.ZIP\n")));
  EXPECT_THAT(during, HasSubstr(".up1-" + std::to_string(getpid()) + ".in\n"));
  EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"),
            "OTHER.ZIP    [0] Another node\r\nA.ZIP        [0] First \r\n"
            "EXTRA.ZIP    [0] Sent along \r\n");
  EXPECT_EQ(bbs.ReadFile("uploads/OTHER.ZIP"), "other");
  EXPECT_EQ(bbs.ReadFile("uploads/OLD.ZIP"), "there before");
  EXPECT_EQ(bbs.ReadFile("CHECK/OLD.ZIP"), "the caller's");
  EXPECT_EQ(bbs.ReadFile("CHECK/FILES.BBS"), "EVIL.ZIP     \x1b[2J\r\n");
  EXPECT_FALSE(bbs.Exists("uploads/LINK.ZIP"));
  EXPECT_FALSE(bbs.Exists("CHECK/LINK.ZIP"));
  EXPECT_EQ(bbs.ReadFile("secret.txt"), "the sysop's");
  // A received name holding a "\" never reaches another file by it.
  EXPECT_EQ(bbs.ReadFile("uploads/NOTES.TXT"), "not the caller's");
  EXPECT_FALSE(bbs.Exists("CHECK/NOTES.TXT"));
  const std::string plain = bbs.SentPlain();
  EXPECT_THAT(plain, HasSubstr("Unwanted File! Thanks anyway..."));
  EXPECT_THAT(plain, HasSubstr("OLD.ZIP already Exists! Upload will not be credited!"));
  EXPECT_THAT(plain, Not(HasSubstr("Enter Description For OTHER.ZIP")));
  EXPECT_THAT(bbs.ReadFile("system.log"), HasSubstr("Upload not Moved (name taken)! "));
  EXPECT_EQ(bbs.UserRecordAfter().UserUploads, 1 + 2);
  EXPECT_FALSE(bbs.Exists("uploads/.up1-" + std::to_string(getpid()) + ".in"));
}

TEST(UploadTest, ReceivedNamesAndAreasMeetByDirectory) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  // Uploads go into the utilities area, whose own list gets them; an area below it
  // (its pattern text holds the upload directory) is still searched for duplicates.
  bbs.Config(kUploadDir) = bbs.Path("files/util");
  bbs.WriteFile("files/util/FILES.BBS", "OLD.ZIP      Was here\r\n");
  bbs.WriteFile("files/util/OLD.ZIP", "old");
  bbs.AddArea("Nested", "files/util/sub");
  bbs.WriteFile("files/util/sub/OTHER.ARJ", "x");
  bbs.AddArea("Games", "files/games");
  bbs.WriteFile("files/games/SAME.ZIP", "area's own");
  up.Sends("NEW.ZIP", 10);
  up.Sends("OTHER.ZIP", 10);                       // not announced
  bbs.WriteFile("incoming/SAME.ZIP", "uploaded");  // bare name: the upload directory's file
  bbs.WriteFile("result.log", bbs.ReadFile("result.log") + DszLine('Z', 8, "SAME.ZIP"));
  up.Request({{"new", "New one", ""}});
  bbs.CallerTypes("\r");  // the pause after the duplicate OTHER.ZIP
  bbs.CallerTypes("\r");  // and after SAME.ZIP, a duplicate of the games area's
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string util = DosDir(bbs, "files/util");
  EXPECT_EQ(bbs.ReadFile("files/util/FILES.BBS"),
            "OLD.ZIP      Was here\r\nNEW.ZIP      [0] New one \r\n"
            "OTHER.ZIP    Duplicate Batch Upload!\r\nSAME.ZIP     Duplicate Batch Upload!\r\n");
  EXPECT_FALSE(bbs.Exists("files/util/Files.bbs.tmp"));
  const std::string log = bbs.ReadFile("system.log");
  EXPECT_THAT(log,
              HasSubstr("********** Duplicate Batch Upload! OTHER.ZIPas " +
                        CanonicalDosPath(bbs.Path("files/util/sub")) + "\\OTHER.***********\r\n"));
  EXPECT_THAT(log, HasSubstr("  Upload  " + util + "NEW.ZIP, 10 bytes"));
  EXPECT_EQ(bbs.ReadFile("files/games/SAME.ZIP"), "area's own");
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("SAME.ZIP already Exists! Upload will not be credited!"));
  EXPECT_EQ(bbs.UserRecordAfter().UserUploads, 1 + 1);
}

TEST(UploadTest, ListerUploadsIntoTheAreasUploadDirectory) {
  struct Case {
    const char* ulPath;  // relative; "" for blank
    const char* into;
  } cases[] = {{"files/util/incoming", "files/util/incoming"}, {"", "uploads"}};
  for (const Case& c : cases) {
    UploadBbs up;
    DoorSession& bbs = up.bbs;
    bbs.areas[0].UlPath = std::string(c.ulPath).empty() ? "" : bbs.Path(c.ulPath);
    std::filesystem::create_directories(bbs.Path(c.into));
    up.Sends("NEW.ZIP", 10);
    bbs.CallerTypes("LA");  // the utilities area, listed
    bbs.CallerTypes("U\r");
    bbs.CallerTypes("new\rText\r\r\r\rx");
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_TRUE(
        std::filesystem::equivalent(FirstLine(bbs.ReadFile("driver-cwd.txt")), bbs.Path(c.into)))
        << c.into;
    EXPECT_EQ(bbs.ReadFile(std::string(c.into) + "/Files.bbs"), "NEW.ZIP      [0] Text \r\n")
        << c.into;
  }
}

TEST(UploadTest, VirusCheckFromTheLister) {
  struct Case {
    const char* name;
    std::string scanner;
    std::string converter;
    std::string typed;  // after "V"
    const char* shown;
    const char* ranWith;            // what the check command got, "" when none ran
    const char* journal = nullptr;  // the diagnostic after the file's path, when one is written
  } cases[] = {
      {"clean text", "exit 0", "", "readme.txt", " was found to be virus free!", "README.TXT"},
      // 2 means a corrupted archive, which counts as virus free, only for an archive or
      // when the scanner's report says so; otherwise the scanner could not check.
      {"code 2 for a text", "exit 2", "", "readme.txt", " could not be checked!", "README.TXT"},
      {"code 2 for an archive", "exit 2", "", "a.zip", " was found to be virus free!", "A.ZIP"},
      {"reported unchecked",
       "printf 'status 2\\nverdict unchecked\\nreason no database\\n' > \"$MORVA_SCAN_REPORT\"; "
       "exit "
       "2",
       "", "a.zip", " could not be checked!", "A.ZIP", ": could not check: no database"},
      {"reported corrupted",
       "printf 'status 2\\nverdict corrupted\\n' > \"$MORVA_SCAN_REPORT\"; exit 2", "",
       "readme.txt", " was found to be virus free!", "README.TXT"},
      // A report that is not this run's (another status) is not read.
      {"report of another status",
       "printf 'status 0\\nverdict clean\\n' > \"$MORVA_SCAN_REPORT\"; exit 2", "", "readme.txt",
       " could not be checked!", "README.TXT"},
      {"out of time", "sleep 30", "", "readme.txt", " could not be checked!", "README.TXT",
       ": could not check: time limit reached"},
      {"virus", "exit 1", "", "readme.txt", "  Virus Detected! in ", "README.TXT",
       ": virus found: exit status 1"},
      {"scanner missing", "exit 127", "", "readme.txt", " could not be checked!", "README.TXT"},
      // An archive goes to the scanner, never to a converter...
      {"archive, converter", "exit 0", "sh CONVERT F$", "a.zip", " was found to be virus free!",
       "A.ZIP"},
      // ...unless it is ZZAP, whose test switch follows the file.
      {"archive, zzap", "exit 0", "zzap F$ /v", "a.zip", " was found to be virus free!",
       "A.ZIP /t+ /v"},
      {"not found", "exit 0", "", "a\r\r", "File not found...", ""},
      {"a path typed", "exit 0", "", "..\\a.zip\r\r", "File not found...", ""},
  };
  for (const Case& c : cases) {
    UploadBbs up;
    DoorSession& bbs = up.bbs;
    bbs.Config(kVirusScan) = "E";
    const std::string check = "sh " + bbs.Path("check.sh");
    bbs.WriteFile("check.sh", "printf '%s\\n' \"$*\" > " + ShellWord(bbs.Path("check-args.txt")) +
                                  "\n" + c.scanner + "\n");
    bbs.Config(kScanCommand) = check + " F$";
    // ZZAP stands for the sysop's converter: a script of that name on the PATH.
    bbs.WriteFile("bin/zzap", "#!/bin/sh\nexec sh " + bbs.Path("check.sh") + " \"$@\"\n");
    std::filesystem::permissions(bbs.Path("bin/zzap"), std::filesystem::perms::owner_all);
    bbs.Config(kConvertCommand) = c.converter.empty() ? check + " F$" : c.converter;
    const std::string path = GetPath();
    setenv("PATH", (bbs.Path("bin") + ":" + path).c_str(), 1);
    setenv("MORVA_SCAN_TIME_LIMIT", "1", 1);
    bbs.WriteFile("files/util/README.TXT", "text");
    bbs.WriteFile("files/util/A.ZIP", "zip");
    bbs.WriteFile("files/util/FILES.BBS", "README.TXT   Text\r\nA.ZIP        Zip\r\n");
    bbs.CallerTypes("LA");
    bbs.CallerTypes("V");
    bbs.CallerTypes(c.typed.find('\r') == std::string::npos ? c.typed + "\r" : c.typed);
    if (std::string(c.ranWith).empty()) {
      bbs.CallerTypes("\r");  // nothing typed at the next prompt: the main menu
    } else {
      bbs.CallerTypes("\r");  // the pause
      bbs.CallerTypes("=");   // the area menu: back to the main menu
    }
    bbs.CallerTypes("R");
    const JournalCapture journal;
    bbs.Run();
    setenv("PATH", path.c_str(), 1);
    unsetenv("MORVA_SCAN_TIME_LIMIT");
    EXPECT_THAT(bbs.SentPlain(), HasSubstr(c.shown)) << c.name;
    if (c.journal != nullptr) {
      const std::string ran = c.ranWith;
      EXPECT_THAT(journal.Lines(),
                  ::testing::Contains(HasSubstr("check of " + DosDir(bbs, "files/util") +
                                                ran.substr(0, ran.find(' ')) + c.journal)))
          << c.name;
    }
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("Returning to")) << c.name;
    if (std::string(c.ranWith).empty()) {
      EXPECT_FALSE(bbs.Exists("check-args.txt")) << c.name;
    } else {
      const std::string ran = std::string(c.ranWith);
      const std::string file = ran.substr(0, ran.find(' '));
      EXPECT_EQ(FirstLine(bbs.ReadFile("check-args.txt")),
                bbs.Path("files/util/") + file + ran.substr(file.size()))
          << c.name;
      EXPECT_EQ(bbs.ReadFile("files/util/A.ZIP"), "zip") << c.name;
    }
  }
}

TEST(UploadTest, ListedLineKeepsEveryByteOfTheList) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  // A last line without its line end, and the end-of-file mark.
  bbs.WriteFile("uploads/Files.bbs", "OLD.ZIP      Was here\x1a");
  up.Sends("NEW.ZIP", 10);
  up.Request({{"new", "Text", ""}});
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"),
            "OLD.ZIP      Was here\r\nNEW.ZIP      [0] Text \r\n\x1a");
}

TEST(UploadTest, NamesMadeOfShellSyntaxReachDriverAndScannerAsNames) {
  // Names a DOS file may have, and a driver and a scanner the sysop wrote with quotes of
  // every kind around the placeholder.
  // (\"F$\" quotes nothing: the quotes are text around the value.)
  for (const char* quoted : {"F$", "\"F$\"", "'F$'", "\\\"f$\\\""}) {
    UploadBbs up("D", 1);
    DoorSession& bbs = up.bbs;
    const std::string name = "$(X)&'`.Z";
    bbs.WriteFile("incoming/" + name, Bytes(10));
    bbs.WriteFile("result.log", DszLine('Z', 10, name));
    up.Scanner("exit 0");
    bbs.WriteFile("scan.sh",
                  "printf '%s\\n' \"$1\" > " + ShellWord(bbs.Path("scan-args.txt")) + "\n");
    bbs.Config(kScanCommand) = "sh " + bbs.Path("scan.sh") + " " + quoted;
    up.Request({{name, "Odd", ""}}, false);
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_EQ(bbs.ReadFile("driver-args.txt"), name + "\n") << quoted;
    const std::string expected = std::string(quoted).find('\\') != std::string::npos
                                     ? "\"" + bbs.Path("uploads/") + name + "\""
                                     : bbs.Path("uploads/") + name;
    EXPECT_EQ(bbs.ReadFile("scan-args.txt"), expected + "\n") << quoted;
    EXPECT_THAT(bbs.ReadFile("uploads/Files.bbs"), HasSubstr(name)) << quoted;
  }
}

// After the scan or convert command the upload is the file the scanner's report names or
// the one new file of its base name, never a file that was in the directory before; what
// could not be told goes to the check directory, and no other file is touched.
TEST(UploadTest, TheUploadIsNeverAnotherFileOfItsBaseName) {
  const std::string report = "\"$MORVA_SCAN_REPORT\"";
  struct Case {
    const char* name;
    std::string script;    // runs in the upload directory, the upload as $1
    const char* listedAs;  // nullptr: not listed
    const char* shown;
    std::vector<std::string> inCheck;
  } cases[] = {
      {"converted, an older file of the base there",
       "mv \"$1\" BAR.ZIP",
       "BAR.ZIP",
       "No Virus Detected in this File!",
       {}},
      {"removed by the scanner", "rm -f \"$1\"", nullptr, "Virus Detected in ", {}},
      {"removed, and a report without a file",
       "rm -f \"$1\"; printf 'status 1\\nverdict virus\\n' > " + report + "; exit 1",
       nullptr,
       "Virus Detected in ",
       {}},
      {"report names what it made",
       "mv \"$1\" BAR.ZIP; : > BAR.LZH; printf 'status 0\\nverdict "
       "clean\\nfile BAR.ZIP\\nmade BAR.ZIP\\n' > " +
           report,
       "BAR.ZIP",
       "No Virus Detected in this File!",
       {}},
      {"report names a file that was there",
       "mv \"$1\" BAR.ZIP; printf 'status 0\\nverdict clean\\nfile BAR.TXT\\nmade BAR.TXT\\n' > " +
           report,
       nullptr,
       "  Not Checked ",
       {"BAR.ZIP"}},
      {"report names a path",
       "printf 'status 0\\nverdict clean\\nfile ../BAR.ARJ\\n' > " + report,
       nullptr,
       "  Not Checked ",
       {"BAR.ARJ"}},
      {"report of another status is not read",
       "mv \"$1\" BAR.ZIP; printf 'status 0\\nverdict clean\\nfile BAR.TXT\\n' > " + report +
           "; exit 3",
       "BAR.ZIP",
       "No Virus Detected in this File!",
       {}},
      {"two new files",
       "mv \"$1\" BAR.ZIP; : > BAR.LZH",
       nullptr,
       "  Not Checked ",
       {"BAR.ZIP", "BAR.LZH"}},
      {"out of time", "sleep 30", nullptr, "  Not Checked ", {"BAR.ARJ"}},
  };
  setenv("MORVA_SCAN_TIME_LIMIT", "1", 1);
  for (const Case& c : cases) {
    UploadBbs up;
    DoorSession& bbs = up.bbs;
    up.Scanner(c.script);
    bbs.WriteFile("uploads/BAR.TXT", "older");
    bbs.WriteFile("uploads/Files.bbs", "BAR.TXT      Older\r\n");
    up.Sends("BAR.ARJ", 500);
    up.Request({{"BAR.ARJ", "Scanned", ""}});
    bbs.CallerTypes("\r");  // a pause, or a key taken while waiting
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(), HasSubstr(c.shown)) << c.name;
    EXPECT_EQ(bbs.ReadFile("uploads/BAR.TXT"), "older") << c.name;
    const std::string list = bbs.ReadFile("uploads/Files.bbs");
    EXPECT_THAT(list, StartsWith("BAR.TXT      Older\r\n")) << c.name;
    EXPECT_EQ(CountOf(list, "BAR.TXT"), 1) << c.name;
    if (c.listedAs != nullptr) {
      EXPECT_THAT(list, HasSubstr(std::string(c.listedAs) + "      [0] Scanned")) << c.name;
    } else {
      EXPECT_EQ(list, "BAR.TXT      Older\r\n") << c.name;
    }
    for (const std::string& kept : c.inCheck) {
      EXPECT_TRUE(bbs.Exists("CHECK/" + kept)) << c.name << " " << kept;
      EXPECT_FALSE(bbs.Exists("uploads/" + kept)) << c.name << " " << kept;
    }
    EXPECT_FALSE(bbs.Exists("scan1-" + std::to_string(getpid()) + ".rep")) << c.name;
    EXPECT_FALSE(bbs.Exists("up1-" + std::to_string(getpid()) + ".job")) << c.name;
  }
  unsetenv("MORVA_SCAN_TIME_LIMIT");
}

// The sysop's ScanCommand runs as written, even when it begins like a DOS built-in.
TEST(UploadTest, AScanCommandThatBeginsLikeABuiltInRuns) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  up.Scanner("exit 1");
  bbs.Config(kScanCommand) = "cd / && sh " + bbs.Path("scan.sh") + " F$";
  up.Sends("BAD.TXT", 500);
  up.Request({{"BAD.TXT", "Scanned", ""}});
  bbs.CallerTypes("\r");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_THAT(bbs.SentPlain(), HasSubstr("Virus Detected in "));
  EXPECT_THAT(bbs.SentPlain(), Not(HasSubstr("No Virus Detected")));
  EXPECT_FALSE(bbs.Exists("uploads/Files.bbs"));
}

// The door's and the BBS's own files are never uploads: refused when announced, and taken
// out of the upload directory when a driver brought one anyway.
TEST(UploadTest, ReservedNamesAreRefused) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  up.Sends("FILES.BBS", 30);  // not announced: the result log names it
  up.Sends("GOOD.ZIP", 10);
  bbs.CallerTypes("U\r");
  // FILES.BBS is refused as a duplicate already (an area holds one); a name of 12
  // characters ends the entry by itself.
  for (const std::string name : {"files.bbs", "dorinfo1.def", "morva.cnf", "exitinfo.bbs",
                                 "door.sys", "uploads.log", "dl3.lst"}) {
    bbs.CallerTypes(name + (name.size() < 12 ? "\r" : ""));
  }
  bbs.CallerTypes("good\rGood one\r\r\r\r");
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string plain = bbs.SentPlain();
  EXPECT_EQ(CountOf(plain, "Unwanted File! Thanks anyway..."), 6 + 1);
  EXPECT_FALSE(bbs.Exists("uploads/FILES.BBS"));
  EXPECT_EQ(bbs.ReadFile("CHECK/FILES.BBS"), Bytes(30));
  EXPECT_THAT(bbs.ReadFile("system.log"), HasSubstr("Unwanted File! "));
  EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"), "GOOD.ZIP     [0] Good one \r\n");
  EXPECT_EQ(bbs.UserRecordAfter().UserUploads, 1 + 1);
}

// A received file is taken from the upload directory only: a bare name the result log
// gives is the upload directory's, and a logged path in an area's directory or anywhere
// else names a file the door did not receive. That file is neither re-dated, listed,
// credited nor moved for the sysop.
TEST(UploadTest, AReceivedFileIsOnlyEverTheUploadDirectorysOwn) {
  struct Case {
    const char* name;
    const char* file;  // the existing file the log names
    bool bare;         // logged by name only, else by its whole path
  } cases[] = {
      {"bare name of an area's file", "files/games/THEIRS.ZIP", true},
      {"path of an area's file", "files/games/THEIRS.ZIP", false},
      {"path outside every area", "elsewhere/NOTES.TXT", false},
  };
  for (const Case& c : cases) {
    UploadBbs up;
    DoorSession& bbs = up.bbs;
    bbs.AddArea("Games", "files/games");
    bbs.WriteFile(c.file, "not the caller's");
    const std::string name = std::filesystem::path(c.file).filename().string();
    bbs.WriteFile("result.log", DszLine('Z', 10, c.bare ? name : bbs.Path(c.file)));
    up.Request({{"mine", "Mine", ""}});
    bbs.CallerTypes("R");
    bbs.Run();
    EXPECT_THAT(bbs.SentPlain(), HasSubstr("File Not Recieved...")) << c.name;
    EXPECT_EQ(bbs.ReadFile("files/games/FILES.BBS"), "") << c.name;
    EXPECT_FALSE(bbs.Exists("uploads/Files.bbs")) << c.name;
    EXPECT_EQ(bbs.UserRecordAfter().UserUploads, 1) << c.name;
    EXPECT_EQ(bbs.ReadFile(c.file), "not the caller's") << c.name;
    EXPECT_FALSE(bbs.Exists("CHECK/" + name)) << c.name;
    struct stat info {};
    ASSERT_EQ(stat(bbs.Path(c.file).c_str(), &info), 0) << c.name;
    EXPECT_NE(localtime(&info.st_mtime)->tm_hour * 60 + localtime(&info.st_mtime)->tm_min,
              12 * 60 + 30)
        << c.name;
  }
}

// A file that arrived although the result log marks it failed (a partial upload) goes to
// the sysop, never staying where a caller could fetch it unscanned; a failed line naming a
// file that was there before the driver started leaves that file alone.
TEST(UploadTest, APartialUploadTheLogMarksFailedGoesToTheSysop) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  bbs.WriteFile("uploads/OLD.ZIP", "there before");
  up.Sends("GOOD.ZIP", 10);
  up.Sends("PART.ZIP", 5, false);
  bbs.WriteFile("result.log", bbs.ReadFile("result.log") + DszLine('E', 5, "PART.ZIP") +
                                  DszLine('L', 3, "OLD.ZIP"));
  up.Request({{"good", "Good", ""}, {"part", "Part", ""}});
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"), "GOOD.ZIP     [0] Good \r\n");
  EXPECT_FALSE(bbs.Exists("uploads/PART.ZIP"));
  EXPECT_EQ(bbs.ReadFile("CHECK/PART.ZIP"), Bytes(5));
  EXPECT_EQ(bbs.ReadFile("uploads/OLD.ZIP"), "there before");
  EXPECT_FALSE(bbs.Exists("CHECK/OLD.ZIP"));
  EXPECT_THAT(bbs.ReadFile("system.log"), HasSubstr("Upload not Checked!"));
  EXPECT_EQ(bbs.UserRecordAfter().UserUploads, 1 + 1);
}

// A missing upload directory is reported before the caller types a name.
TEST(UploadTest, AMissingUploadDirectoryIsFoundFirst) {
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  bbs.Config(kUploadDir) = bbs.Path("no-such-dir");
  bbs.ExpectErrorTrap();
  bbs.CallerTypes("U");
  bbs.CallerTypes("\r");  // after the error
  bbs.CallerTypes("R");
  bbs.Run();
  const std::string plain = bbs.SentPlain();
  EXPECT_THAT(plain, HasSubstr("An Error has occured, code: 76"));
  EXPECT_THAT(plain, Not(HasSubstr("Enter Filename #")));
}
// A caller who hangs up right after the transfer leaves nothing unchecked: every file that
// arrived is scanned and listed (or kept for the sysop), and the session ends after.
TEST(UploadTest, ADroppedLineLeavesNoFileUnchecked) {
  for (const char* type : {"D", "E"}) {
    UploadBbs up(type, 3);
    DoorSession& bbs = up.bbs;
    up.Scanner("case \"$1\" in *BAD*) exit 1;; *ODD*) exit 2;; esac; exit 0");
    DroppingInterpreter drops(bbs.link);
    bbs.UseInterpreter(drops);
    up.Sends("ONE.ZIP", 10, type == std::string("D"));
    up.Sends("BAD.ZIP", 10, type == std::string("D"));
    up.Sends("ODD.ZIP", 10, type == std::string("D"));
    if (type == std::string("D")) up.Sends("EXTRA.ZIP", 10);  // not announced
    up.Request({{"one", "One", ""}, {"bad", "Bad", ""}, {"odd", "Odd", ""}}, true);
    bbs.Run();
    EXPECT_THAT(bbs.ReadFile("uploads/Files.bbs"), HasSubstr("ONE.ZIP      [0] One \r\n")) << type;
    EXPECT_FALSE(bbs.Exists("uploads/BAD.ZIP")) << type;
    EXPECT_TRUE(bbs.Exists("CHECK/ODD.ZIP")) << type;
    if (type == std::string("D")) {
      // Checked, but nobody could describe it: unlisted, kept for the sysop.
      EXPECT_THAT(bbs.ReadFile("uploads/Files.bbs"), Not(HasSubstr("EXTRA.ZIP"))) << type;
      EXPECT_FALSE(bbs.Exists("uploads/EXTRA.ZIP")) << type;
      EXPECT_TRUE(bbs.Exists("CHECK/EXTRA.ZIP")) << type;
      EXPECT_THAT(bbs.ReadFile("system.log"), HasSubstr("EXTRA.ZIP Check Upload!")) << type;
    }
    EXPECT_FALSE(bbs.Exists("up1-" + std::to_string(getpid()) + ".job")) << type;
  }
}

// What a killed door left: the next start moves every file its journal names (and what
// the interrupted scan made) to the check directory, and removes that door's work files.
TEST(UploadTest, TheNextStartFinishesWhatAKilledDoorLeft) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string pid = std::to_string(gone);
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  bbs.Config(kVirusScan) = "E";
  const std::string uploads = DosDir(bbs, "uploads");
  bbs.WriteFile("uploads/LEFT.ZIP", "left");
  bbs.WriteFile("uploads/HALF.ZIP", "made by the converter");
  bbs.WriteFile("uploads/HALF.TXT", "older");
  bbs.WriteFile("uploads/KEEP.ZIP", "listed");
  bbs.WriteFile("up1-" + pid + ".job", "morva upload journal\nfile " + uploads + "LEFT.ZIP\nfile " +
                                           uploads + "HALF.ARJ\nscan " + uploads +
                                           "HALF.ARJ\nhad HALF.TXT\n");
  bbs.WriteFile("s1-" + pid + ".bat", "x");
  bbs.WriteFile("scan1-" + pid + ".rep", "x");
  bbs.WriteFile("dl2-" + pid + ".bat", "x");
  bbs.WriteFile("dl1-1.bat", "a live process's (init)");
  // Killed during an errorlevel driver: what it received waits in its staging directory.
  const std::string staging = "uploads/.up2-" + pid + ".in";
  bbs.WriteFile(staging + "/STAGED.ZIP", "received");
  bbs.WriteFile(staging + "/sub/DEEP.ZIP", "in a directory the driver made");
  bbs.WriteFile("up2-" + pid + ".job", "morva upload journal\nstage " + uploads + ".up2-" + pid +
                                           ".in\\\ntime 1\nexpect STAGED.ZIP\n");
  // A journal naming any other directory as its staging one empties nothing.
  bbs.WriteFile("up3-" + pid + ".job", "morva upload journal\nstage " + uploads + "\n");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("CHECK/STAGED.ZIP"), "received");
  EXPECT_FALSE(bbs.Exists(staging));
  EXPECT_EQ(bbs.ReadFile("CHECK/LEFT.ZIP"), "left");
  EXPECT_EQ(bbs.ReadFile("CHECK/HALF.ZIP"), "made by the converter");
  EXPECT_EQ(bbs.ReadFile("uploads/HALF.TXT"), "older");
  EXPECT_EQ(bbs.ReadFile("uploads/KEEP.ZIP"), "listed");
  EXPECT_FALSE(bbs.Exists("uploads/LEFT.ZIP"));
  EXPECT_THAT(bbs.ReadFile("system.log"), HasSubstr("Upload not Checked! "));
  for (const std::string& work : {"up1-" + pid + ".job", "s1-" + pid + ".bat",
                                  "scan1-" + pid + ".rep", "dl2-" + pid + ".bat"}) {
    EXPECT_FALSE(bbs.Exists(work)) << work;
  }
  EXPECT_TRUE(bbs.Exists("dl1-1.bat"));
}

// A door killed while its driver ran (or just after, before its batch was noted): the
// next start keeps for the sysop whatever is new in that upload directory, except what
// another running door's upload may be bringing and what a list already names.
TEST(UploadTest, TheNextStartKeepsWhatArrivedForADoorKilledDuringItsDriver) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  UploadBbs up;
  DoorSession& bbs = up.bbs;
  bbs.Config(kVirusScan) = "E";
  const std::string uploads = DosDir(bbs, "uploads");
  bbs.WriteFile("uploads/OLD.ZIP", "there before");
  bbs.WriteFile("uploads/ARRIVED.ZIP", "arrived");
  bbs.WriteFile("uploads/NAMED.ZIP", "announced and arrived");
  bbs.WriteFile("uploads/LISTED.ZIP", "another node's, listed");
  bbs.WriteFile("uploads/Files.bbs", "LISTED.ZIP   Listed\r\n");
  bbs.WriteFile("uploads/COMING.ZIP", "another running door's upload");
  // A name the door's paths would read as the BBS directory's NOTES.TXT.
  bbs.WriteFile("uploads/A\\..\\..\\NOTES.TXT", "arrived under a strange name");
  bbs.WriteFile("NOTES.TXT", "the sysop's");
  bbs.WriteFile("up1-" + std::to_string(gone) + ".job", "morva upload journal\nwatch " + uploads +
                                                            "\ntime 1\nexpect NAMED.ZIP\n"
                                                            "snap OLD.ZIP\n");
  // pid 1 runs and has watched the directory since before COMING.ZIP came.
  bbs.WriteFile("up2-1.job", "morva upload journal\nwatch " + uploads +
                                 "\ntime 1\nsnap OLD.ZIP\nsnap ARRIVED.ZIP\nsnap NAMED.ZIP\n"
                                 "snap LISTED.ZIP\nsnap A\\..\\..\\NOTES.TXT\n");
  bbs.CallerTypes("R");
  bbs.Run();
  EXPECT_EQ(bbs.ReadFile("CHECK/ARRIVED.ZIP"), "arrived");
  EXPECT_EQ(bbs.ReadFile("CHECK/NAMED.ZIP"), "announced and arrived");
  EXPECT_EQ(bbs.ReadFile("uploads/OLD.ZIP"), "there before");
  EXPECT_EQ(bbs.ReadFile("uploads/LISTED.ZIP"), "another node's, listed");
  EXPECT_EQ(bbs.ReadFile("uploads/COMING.ZIP"), "another running door's upload");
  EXPECT_EQ(bbs.ReadFile("NOTES.TXT"), "the sysop's");
  EXPECT_THAT(bbs.ReadFile("system.log"), HasSubstr("Upload not Checked! "));
  EXPECT_FALSE(bbs.Exists("up1-" + std::to_string(gone) + ".job"));
  EXPECT_TRUE(bbs.Exists("up2-1.job"));
}

}  // namespace
}  // namespace morva
