/*
 * Checks what Diagnose writes to standard error and to the journal, depending on whether standard
 * error is the caller's line. The fixture points standard error at a pipe or pseudo-terminal and
 * swaps the journal writer for one that collects lines. A test names the line's descriptors with
 * SetCallersLineFds, calls Diagnose, then reads the other end with Drain. Both the journal writer
 * and standard error are process-wide, so each test must put them back.
 */
#include "platform/os/diagnostics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace morva {
namespace {

// Outside the fixture because CaptureJournal is a free function and has no test object to reach;
// SetUp empties it for each test.
std::vector<std::string> journalLines;

void CaptureJournal(std::string_view line) {
  journalLines.emplace_back(line);
}

// Everything readable on `fd` now (what was written has arrived: same process).
std::string Drain(int fd) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 makes this a look, not a wait, so an empty pipe ends the loop instead of
    // blocking in read. A hang-up without data also ends it.
    if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return got;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

// Standard error redirected to a target of the test's, the journal captured; both put back
// afterwards.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journalLines.clear();
    previous_ = SetJournalWriter(CaptureJournal);
    savedStderr_ = dup(STDERR_FILENO);
    ASSERT_GE(savedStderr_, 0);
  }
  // The line's descriptors are forgotten before they are closed, as their numbers may be given out
  // again. Standard error must come back from savedStderr_ before that copy is closed.
  void TearDown() override {
    SetCallersLineFds({});
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    SetJournalWriter(previous_);
    for (const int fd : fds_) close(fd);
  }
  // Takes ownership: TearDown closes the descriptor, even when an assertion ends the test early.
  // It may be handed a failed open's -1, for which close merely returns an error.
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  // A failed assertion here leaves only this helper; the calling test goes on.
  void StderrTo(int fd) { ASSERT_EQ(dup2(fd, STDERR_FILENO), STDERR_FILENO); }
  // A pseudo-terminal: its master, and its slave opened twice (as a host and the door's
  // line each may hold it).
  void OpenPty(int& master, int& slave, int& slaveAgain) {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    master = Keep(posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // The slave cannot be opened until the master has been unlocked.
    ASSERT_EQ(unlockpt(master), 0);
    slave = Keep(open(ptsname(master), O_RDWR | O_NOCTTY));
    slaveAgain = Keep(open(ptsname(master), O_RDWR | O_NOCTTY));
    ASSERT_GE(slave, 0);
    ASSERT_GE(slaveAgain, 0);
  }

 private:
  JournalWriter previous_ = nullptr;
  int savedStderr_ = -1;
  std::vector<int> fds_;
};

TEST_F(DiagnosticsTest, StandardErrorApartFromTheLineGetsTheWholeLine) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Keep(pipeFds[0]);
  Keep(pipeFds[1]);
  int line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  Keep(line[0]);
  Keep(line[1]);
  StderrTo(pipeFds[1]);
  // The line is a socket and standard error a pipe, so they differ; the -1 stands beside a real
  // descriptor and matches nothing.
  SetCallersLineFds({line[0], -1});
  EXPECT_FALSE(DiagnosticsSkipStandardError());
  // The leading "morva: " appears once on standard error and is dropped in the journal, while the
  // message below, given without it, gains it on standard error. The short second text is not used
  // here.
  Diagnose("morva: Morva.cnf: /srv/bbs/door/Morva.cnf not found", "Door.cfg error");
  Diagnose("no local screen");
  EXPECT_EQ(Drain(pipeFds[0]),
            "morva: Morva.cnf: /srv/bbs/door/Morva.cnf not found\nmorva: no local screen\n");
  EXPECT_EQ(journalLines, (std::vector<std::string>{"Morva.cnf: /srv/bbs/door/Morva.cnf not found",
                                                    "no local screen"}));
}

TEST_F(DiagnosticsTest, StandardErrorOnTheCallersLineGetsNoHostPath) {
  int master, slave, slaveAgain;
  OpenPty(master, slave, slaveAgain);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Keep(pipeFds[0]);
  Keep(pipeFds[1]);
  struct Case {
    const char* what;
    int stderrFd;
    int lineFd;
  };
  // The same terminal opened anew, and one open pipe shared by stderr and the line.
  for (const Case& c : {Case{"pty", slave, slaveAgain}, Case{"pipe", pipeFds[1], pipeFds[1]}}) {
    SCOPED_TRACE(c.what);
    journalLines.clear();
    StderrTo(c.stderrFd);
    SetCallersLineFds({c.lineFd});
    EXPECT_TRUE(DiagnosticsSkipStandardError());
    Diagnose("Morva.cnf: /srv/bbs/door/Morva.cnf not found", "Door.cfg error");
    Diagnose("MORVA_CONSOLE: /dev/tty9: no such device");
    // What is written to the slave is read at its master. The text is searched, not compared
    // whole, because a terminal may turn a line feed into CR LF.
    const std::string seen = Drain(c.lineFd == slaveAgain ? master : pipeFds[0]);
    EXPECT_EQ(seen.find("/srv/bbs"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("/dev/tty9"), std::string::npos) << seen;
    EXPECT_NE(seen.find("morva: Door.cfg error (the reason is in the system journal)"),
              std::string::npos)
        << seen;
    EXPECT_EQ(journalLines,
              (std::vector<std::string>{"Morva.cnf: /srv/bbs/door/Morva.cnf not found",
                                        "MORVA_CONSOLE: /dev/tty9: no such device"}));
  }
  // A local session: no caller's line, standard error is the sysop's.
  SetCallersLineFds({});
  EXPECT_FALSE(DiagnosticsSkipStandardError());
}

TEST_F(DiagnosticsTest, SameFileOrTerminalTellsLinesApart) {
  int master, slave, slaveAgain;
  OpenPty(master, slave, slaveAgain);
  int otherMaster, otherSlave, otherSlaveAgain;
  OpenPty(otherMaster, otherSlave, otherSlaveAgain);
  const int null = Keep(open("/dev/null", O_RDWR));
  // Two separate opens have different descriptor numbers, so comparing the numbers would not be
  // enough to find the same terminal.
  EXPECT_TRUE(SameFileOrTerminal(slave, slaveAgain));
  EXPECT_TRUE(SameFileOrTerminal(slave, slave));
  EXPECT_FALSE(SameFileOrTerminal(slave, otherSlave));
  // The two ends of one pseudo-terminal do not count as the same.
  EXPECT_FALSE(SameFileOrTerminal(slave, master));
  EXPECT_FALSE(SameFileOrTerminal(slave, null));
  EXPECT_FALSE(SameFileOrTerminal(slave, -1));
}

}  // namespace
}  // namespace morva
