// Uploads through whole sessions, with small shell scripts standing in for the protocol
// driver (it moves the files "the caller sent" from incoming/ into its working directory
// and writes the result log the test gives) and for the sysop's scanner.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/transfers/upload_processing.h"
#include "door/transfers/upload_request.h"
#include "door/transfers/virus_check.h"
#include "formats/text.h"
#include "harness.h"
#include "platform/dos/ascii.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_path.h"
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
    bbs.WriteFile("updriver.sh", "printf '%s\\n' \"$@\" > " + b + "/driver-args.txt\n"
                                 "pwd > " + b + "/driver-cwd.txt\n"
                                 "for f in " + b + "/incoming/*; do [ -f \"$f\" ] && mv \"$f\" .; done\n"
                                 "[ -f " + b + "/result.log ] && cat " + b + "/result.log > " + b + "/dsz.log\n" +
                                 tail + "\n");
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
    bbs.WriteFile("scan.sh", "printf '%s %s\\n' \"$1\" \"$(pwd)\" >> " + b + "/scan-args.txt\n" +
                                 body + "\n");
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
    bbs.CallerTypes("\rx");
  }

  DoorSession bbs;

 private:
  std::string log_;
};

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

const char* const kQbbsTime = "20-Dec-26 14:00";

TEST(UploadNameTest, FormRules) {
  struct Case {
    const char* typed;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"a", "A.ZIP"},
      {"abcdefgh", "ABCDEFGH.ZIP"},  // 8 without "." gets the extension
      {"abcdefghi", nullptr},        // 9 without "."
      {"abcdefgh.zip", "ABCDEFGH.ZIP"},
      {"abcdefghi.z", nullptr},  // the "." at position 10
      {"a b", nullptr},
      {"a|b", nullptr},
      {"a>b", nullptr},
      {"a.b.c", nullptr},
      {"a*", nullptr},
      {"a\\b", nullptr},
      {"a:b", nullptr},
      {"a\x01", nullptr},
      {"file.tx ", "FILE.TX"},  // trailing blanks go
      {".zip", nullptr},        // no base: no DOS name
      {"a.zipx", nullptr},      // extension of four
      {"r&d$'x.zip", "R&D$'X.ZIP"},  // DOS allows these; they never reach a shell as code
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = UploadNameForm(c.typed, "ZIP");
    if (c.name == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.typed << " -> " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("(refused)"), c.name) << c.typed;
    }
  }
}

TEST(UploadNameTest, MinutesSpentAcrossMidnight) {
  EXPECT_EQ(MinutesSpent(840.2f, 843.4f), 3);
  EXPECT_EQ(MinutesSpent(840.6f, 843.4f), 2);  // each end rounded
  EXPECT_EQ(MinutesSpent(1439.2f, 2.1f), 3);
  EXPECT_EQ(MinutesSpent(10.0f, 10.0f), 0);
}

TEST(UploadNameTest, ScanVerdicts) {
  struct Case {
    int status;
    ScanVerdict verdict;
  } cases[] = {{0, ScanVerdict::kClean},      {1, ScanVerdict::kVirus},
               {2, ScanVerdict::kCorrupted},  {3, ScanVerdict::kClean},
               {126, ScanVerdict::kNotChecked}, {127, ScanVerdict::kNotChecked},
               {-1, ScanVerdict::kNotChecked},  {128 + 9, ScanVerdict::kNotChecked}};
  for (const Case& c : cases) EXPECT_EQ(JudgeScanStatus(c.status), c.verdict) << c.status;
}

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
  EXPECT_THAT(plain, HasSubstr("With Test driver You may upload up to 10 files at a time\r\n"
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
  EXPECT_TRUE(std::filesystem::equivalent(FirstLine(bbs.ReadFile("driver-cwd.txt")),
                                          bbs.Path("uploads")));
  EXPECT_EQ(bbs.ReadFile("uploads/Files.bbs"),
            "NEW.ZIP      [0] A new file \r\nEXTRA.ZIP    [0] Sent along \r\n");
  const std::string up_ = DosDir(bbs, "uploads");
  EXPECT_EQ(bbs.ReadFile("system.log"),
            std::string(kQbbsTime) + "  Upload  " + up_ + "NEW.ZIP, 3000 bytes\r\n" + kQbbsTime +
                "  Upload  " + up_ + "EXTRA.ZIP, 100 bytes\r\n");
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

}  // namespace
}  // namespace morva
