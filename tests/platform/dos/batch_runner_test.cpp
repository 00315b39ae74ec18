// The command interpreter (quoting, exit statuses, what a program's stdio is) and the
// batch runner (the line forms of the door's batch files, the first external exit code).

#include "platform/dos/batch_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_path.h"
#include "platform/link/system_command_interpreter.h"
#include "support/drive_map.h"
#include "support/fake_clock.h"
#include "support/memory_link.h"
#include "support/temp_dir.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

class CommandTest : public testing::TempDirTest {
 protected:
  void SetUp() override { fs::current_path(root_); }
  void TearDown() override {
    testing::UnmapDrives();
    ForgetDirectoryIndexes();
  }
  int Run(const std::string& command) {
    return SystemCommandInterpreter().Run(command, CommandIo::Detached());
  }
};

// ---- quoting -------------------------------------------------------------------------------

TEST_F(CommandTest, ShellWordLeavesPlainWordsAndQuotesTheRest) {
  struct Case {
    std::string text, word;
  } cases[] = {
      {"/srv/bbs/files/a.zip", "/srv/bbs/files/a.zip"},
      {"@/srv/bbs/dl.lst", "@/srv/bbs/dl.lst"},
      {"", "''"},
      {"A B", "'A B'"},
      {"IT'S", "'IT'\\''S'"},
      {"A=B", "'A=B'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellWord(c.text), c.word) << c.text;
}

// Whatever the text, the shell sees exactly that text as one argument and runs nothing.
TEST_F(CommandTest, ShellWordReachesTheProgramUnchangedAndRunsNothing) {
  const std::vector<std::string> nasty = {
      "A;TOUCH X",  "$(TOUCH X)",   "`TOUCH X`",  "A|TOUCH X", "A&&TOUCH X", "A>X",
      "'; touch X", "\"$HOME\"",    "*",          "~",         "a\nb",       "back\\slash",
      "TAB\tTAB",   "\x81\xE1.ZIP", "!$#&(){}[]", "-n",
  };
  for (const std::string& text : nasty) {
    fs::remove(root_ + "/arg");
    const int status = Run("printf '%s' " + ShellWord(text) + " > arg");
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(Read("arg"), text);
  }
  EXPECT_FALSE(fs::exists(root_ + "/X"));
  EXPECT_FALSE(fs::exists(root_ + "/x"));
}

TEST_F(CommandTest, SubstituteEveryReplacesEachPlaceholderOnce) {
  EXPECT_EQ(SubstituteEvery("restore F$ F$", "F$", "'A B' "), "restore 'A B'  'A B' ");
  EXPECT_EQ(SubstituteEvery("F$F$", "F$", "F$x"), "F$xF$x");
  EXPECT_EQ(SubstituteEvery("no placeholder", "F$", "x"), "no placeholder");
}

// A sysop's command with F$ in every quoting context: the program gets exactly the text the
// sysop meant around the value, and no value ever runs a command (the canary X stays away).
TEST_F(CommandTest, BoundValuesStayDataInEveryQuotingContext) {
  const std::vector<std::string> hostile = {
      "$(touch X)", "`touch X`",    ";touch X",  "A';touch X;'", "A\";touch X;\"",
      "A\\",        "\\$(touch X)", "'",         "\"",           "*",
      "a b",        "-n",           "A|touch X", "$1",           "${2}",
  };
  struct Case {
    std::string name, command;
    // What the program gets, with V for the value.
    std::string expected;
  } cases[] = {
      {"plain", "printf '%s' F$ > arg", "V"},
      {"after a backslash", "printf '%s' \\BACKUP\\F$ > arg", "BACKUP\\V"},
      {"after an escaped backslash", "printf '%s' A\\\\F$ > arg", "A\\V"},
      {"inside single quotes", "printf '%s' 'C:\\F$ x' > arg", "C:\\V x"},
      {"inside double quotes", "printf '%s' \"<F$>\" > arg", "<V>"},
      {"backslash inside double quotes", "printf '%s' \"D:\\F$\" > arg", "D:\\V"},
      {"twice", "printf '%s|' F$ 'F$' > arg", "V|V|"},
      {"an open quote at the end", "printf '%s' \"F$", "V"},
  };
  for (const Case& c : cases) {
    for (const std::string& value : hostile) {
      fs::remove(root_ + "/arg");
      const BoundCommand bound = BindPlaceholder(BoundCommand{c.command, {}}, "F$", value);
      EXPECT_EQ(bound.text.find("touch"), std::string::npos)
          << c.name << ": the value is in the command text: " << bound.text;
      // An open quote is the sysop's own syntax error: the shell refuses it and runs nothing.
      const int status =
          SystemCommandInterpreter().Run(bound.text, CommandIo::Detached(), bound.values);
      if (c.name == "an open quote at the end") {
        EXPECT_NE(status, 0) << bound.text;
        continue;
      }
      EXPECT_EQ(status, 0) << c.name << ": " << bound.text;
      std::string expected = c.expected;
      expected.replace(expected.find('V'), 1, value);
      if (c.name == "twice") expected.replace(expected.find('V'), 1, value);
      EXPECT_EQ(Read("arg"), expected) << c.name << " with " << value << ": " << bound.text;
    }
  }
  EXPECT_FALSE(fs::exists(root_ + "/X"));
}

TEST_F(CommandTest, BoundReferencesFollowTheQuotingAndPassEachValueOnce) {
  EXPECT_EQ(BindPlaceholder({"t F$ F$", {}}, "F$", "N", " ").text, "t \"${1}\"  \"${1}\" ");
  EXPECT_EQ(BindPlaceholder({"t \\F$", {}}, "F$", "N").text, "t \\\\\"${1}\"");
  EXPECT_EQ(BindPlaceholder({"t 'a F$ b'", {}}, "F$", "N", " ").text, "t 'a '\"${1}\"'  b'");
  EXPECT_EQ(BindPlaceholder({"t \"F$\"", {}}, "F$", "N").text, "t \"${1}\"");
  const BoundCommand one = BindPlaceholder({"a F$", {"first"}}, "F$", "N");
  EXPECT_EQ(one.text, "a \"${2}\"");
  EXPECT_EQ(one.values, (std::vector<std::string>{"first", "N"}));
  const BoundCommand appended = AppendValue({"sz -b", {}}, "@/x/dl.lst");
  EXPECT_EQ(appended.text, "sz -b \"${1}\"");
  EXPECT_EQ(AppendValue({"sz '-b", {}}, "v").text, "sz '-b '\"${1}\"'");
}

// ---- running programs ------------------------------------------------------------------------

TEST_F(CommandTest, ExitStatusOfTheProgram) {
  EXPECT_EQ(Run("exit 0"), 0);
  EXPECT_EQ(Run("exit 3"), 3);
  EXPECT_EQ(Run("no-such-program-anywhere"), 127);
  EXPECT_EQ(Run("kill -9 $$"), 128 + 9);
}

TEST_F(CommandTest, DetachedProgramHasNullInputAndOutput) {
  // The shell's own fds 0 and 1, read by readlink from /proc.
  ASSERT_EQ(Run("i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1);"
                " echo \"$i\" > in.txt; echo \"$o\" > out.txt"),
            0);
  EXPECT_EQ(Read("in.txt"), "/dev/null\n");
  EXPECT_EQ(Read("out.txt"), "/dev/null\n");
  // A program that reads its input to the end finishes at once.
  EXPECT_EQ(Run("cat > copied.txt"), 0);
  EXPECT_EQ(Read("copied.txt"), "");
}

TEST_F(CommandTest, DetachedProgramKeepsItsMessagesOffATerminal) {
  // The door's stderr as a pipe (a BBS's log): the program's messages reach it. As a
  // terminal (where the console draws the sysop's screen): they go to /dev/null.
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  for (const bool terminal : {false, true}) {
    std::string errTarget;
    int readEnd = -1;
    if (terminal) {
      const int master = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(master, 0);
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
      ASSERT_GE(slave, 0);
      dup2(slave, STDERR_FILENO);
      close(slave);
      readEnd = master;
    } else {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      dup2(fds[1], STDERR_FILENO);
      close(fds[1]);
      readEnd = fds[0];
    }
    const int status = Run("echo scanner-report >&2; readlink /proc/$$/fd/2 > err.txt");
    dup2(saved, STDERR_FILENO);
    EXPECT_EQ(status, 0);
    errTarget = Read("err.txt");
    fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    char buffer[256];
    const ssize_t got = read(readEnd, buffer, sizeof buffer);
    close(readEnd);
    if (terminal) {
      EXPECT_EQ(errTarget, "/dev/null\n");
      EXPECT_LE(got, 0);
    } else {
      EXPECT_NE(errTarget, "/dev/null\n");
      ASSERT_GT(got, 0);
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), "scanner-report\n");
    }
  }
  close(saved);
}

TEST_F(CommandTest, LinkProgramTalksToTheCaller) {
  FakeClock clock(DosDateTime{2026, 12, 20, 14, 0, 0});
  MemoryLink link(clock);
  link.QueueKeys("hello\n");
  const int status = SystemCommandInterpreter().Run("read line; printf 'got %s' \"$line\"; exit 4",
                                                    CommandIo::OnLink(link));
  EXPECT_EQ(status, 4);
  EXPECT_EQ(link.Sent(), "got hello");
}

// ---- batch files ---------------------------------------------------------------------------

// Records the commands it is asked to run, and runs them.
class RecordingInterpreter : public CommandInterpreterWrapper {
 public:
  RecordingInterpreter() : CommandInterpreterWrapper(SystemCommandInterpreter()) {}
  using CommandInterpreterWrapper::Run;
  int Run(const std::string& command, const CommandIo& io,
          const std::vector<std::string>& values) override {
    commands.push_back(command);
    return CommandInterpreterWrapper::Run(command, io, values);
  }
  std::vector<std::string> commands;
};

TEST_F(CommandTest, BatchReturnsTheFirstExternalExitCode) {
  struct Case {
    const char* name;
    std::string file;
    int status;
    std::vector<std::string> commands;
    bool ran = false;
  } cases[] = {
      {"driver fails, later lines still run",
       "Echo OFF\r\nexit 3\r\nexit 5\r\ntouch ran\r\n",
       3,
       {"exit 3", "exit 5", "touch ran"},
       true},
      {"driver succeeds", "@echo off\r\n  exit 0  \r\nexit 9\r\n", 0, {"exit 0", "exit 9"}},
      {"a driver that cannot be found is judged, not the interpreter",
       "Echo OFF\r\nno-such-driver @/x/dl.lst\r\n",
       127,
       {"no-such-driver @/x/dl.lst"}},
      {"no external program", "Echo OFF\r\n\r\nREM nothing\r\necho.\r\n", 0, {}},
      {"lone LF line ends", "echo off\nexit 2\n", 2, {"exit 2"}},
  };
  for (const Case& c : cases) {
    Write("dl.bat", c.file);
    fs::remove(root_ + "/ran");
    RecordingInterpreter interpreter;
    EXPECT_EQ(RunBatchFile(interpreter, "dl.bat", CommandIo::Detached()), c.status) << c.name;
    EXPECT_EQ(interpreter.commands, c.commands) << c.name;
    EXPECT_EQ(fs::exists(root_ + "/ran"), c.ran) << c.name;
  }
}

TEST_F(CommandTest, BatchDriveAndDirectoryChanges) {
  fs::create_directories(root_ + "/c");
  fs::create_directories(root_ + "/d/door");
  testing::MapDrive('C', root_ + "/c");
  fs::create_directories(root_ + "/e/uploads/sub");
  testing::MapDrive('D', root_ + "/d");
  testing::MapDrive('E', root_ + "/e");
  fs::current_path(root_ + "/d/door");
  Write("d/door/s.bat",
        "Echo off\r\n"
        "E:\r\n"
        "pwd > " +
            root_ +
            "/at1\r\n"
            "cd \\UPLOADS\r\n"
            "pwd > " +
            root_ +
            "/at2\r\n"
            "cd sub\r\n"
            "cd \\no\\such\\dir\r\n"
            "pwd > " +
            root_ +
            "/at3\r\n"
            "d:\r\n"
            "pwd > " +
            root_ +
            "/at4\r\n"
            "E:\r\n"
            "pwd > " +
            root_ +
            "/at5\r\n"
            "cd..\r\n"
            "CD\\\r\n"
            "pwd > " +
            root_ +
            "/at6\r\n"
            "cd e:\\uploads\\sub\r\n"
            "D:\r\n"
            "cd\\\r\n"
            "pwd > " +
            root_ +
            "/at7\r\n"
            "E:\r\n"
            "pwd > " +
            root_ + "/at8\r\n");
  RecordingInterpreter interpreter;
  EXPECT_EQ(RunBatchFile(interpreter, "s.bat", CommandIo::Detached()), 0);
  EXPECT_EQ(Read("at1"), root_ + "/e\n");              // a drive first visited: its root
  EXPECT_EQ(Read("at2"), root_ + "/e/uploads\n");      // case-insensitive, from the root
  EXPECT_EQ(Read("at3"), root_ + "/e/uploads/sub\n");  // a missing directory changes nothing
  EXPECT_EQ(Read("at4"), root_ + "/d/door\n");         // back where drive D: was
  EXPECT_EQ(Read("at5"), root_ + "/e/uploads/sub\n");  // and E: kept its directory
  EXPECT_EQ(Read("at6"), root_ + "/e\n");
  EXPECT_EQ(Read("at7"), root_ + "/d\n");  // "cd e:..." set E:'s directory from D:
  EXPECT_EQ(Read("at8"), root_ + "/e/uploads/sub\n");
}

// The sysop's command in a batch file runs as written, however it begins; the door's own
// lines around it are still read as built-ins.
TEST_F(CommandTest, ConfiguredLinesAlwaysRunAsWritten) {
  for (const std::string& configured :
       {std::string("cd /opt/av && scan \"${1}\""), std::string("rem-scan \"${1}\""),
        std::string("echo.scan"), std::string("C:"), std::string("chdir x; scan")}) {
    Write("s.bat", "Echo off\r\nD:\r\ncd \\UPLOADS\r\n" + configured + "\r\nC:\r\ncd \\DOOR\r\n");
    RecordingInterpreter interpreter;
    RunBatchFile(interpreter, "s.bat", CommandIo::Detached(), {"/up/A.ZIP"}, {4});
    EXPECT_EQ(interpreter.commands, std::vector<std::string>{configured}) << configured;
  }
  // Its exit code is the one judged.
  Write("s.bat", "Echo off\r\ncd / && exit 3\r\n");
  EXPECT_EQ(RunBatchFile(SystemCommandInterpreter(), "s.bat", CommandIo::Detached(), {}, {2}), 3);
}

// A detached run is bounded: by its time limit and by a hang-up of the line it watches;
// either is reported as such, never as the program's own exit.
TEST_F(CommandTest, DetachedRunEndsAtItsTimeLimitOrAHangUp) {
  CommandIo limited = CommandIo::Detached();
  limited.timeLimitMs = 200;
  EXPECT_EQ(SystemCommandInterpreter().Run("exit 4", limited), 4);
  // A program that takes SIGTERM and exits 0 is still one that ran out of time.
  EXPECT_EQ(
      SystemCommandInterpreter().Run("trap 'exit 0' TERM; while :; do sleep 1; done", limited),
      kStatusTimedOut);
  int line[2];
  ASSERT_EQ(pipe(line), 0);
  CommandIo watched = CommandIo::Detached();
  watched.hangUpFd = line[0];
  close(line[1]);  // the caller has gone
  EXPECT_EQ(SystemCommandInterpreter().Run("sleep 30", watched), kStatusHungUp);
  close(line[0]);
  // The environment given reaches the program.
  CommandIo withEnv = CommandIo::Detached();
  withEnv.env = {{"MORVA_TEST_VALUE", "seen"}};
  EXPECT_EQ(SystemCommandInterpreter().Run("[ \"$MORVA_TEST_VALUE\" = seen ]", withEnv), 0);
}

TEST_F(CommandTest, BatchFileThatIsMissingIsAnError) {
  RecordingInterpreter interpreter;
  EXPECT_ANY_THROW(RunBatchFile(interpreter, "nothere.bat", CommandIo::Detached()));
}

}  // namespace
}  // namespace morva
