/*
 * Checks the path from what sz and rz write on stderr to a verdict for each file. Text goes
 * through LrzszReportParser, or one update at a time through ParseLrzszUpdate, and comes out as
 * events. For sends the events go in order to an SzTracker that was given the list of files, and
 * for receives SummariseRz turns the whole list into reports. The helpers write events, outcomes
 * and reports as short strings, so that a test compares a whole sequence at once and a wrong order
 * fails too.
 */
#include "tools/mvdsz/lrzsz_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace morva {
namespace {

using Kind = LrzszEvent::Kind;

// Events written out as text, so a table can say what it expects in one line.
std::string Describe(const std::vector<LrzszEvent>& events) {
  // Each event is followed by a blank, so expected strings end in one, and a list without events
  // gives an empty string.
  std::ostringstream out;
  for (const LrzszEvent& e : events) {
    // A done event is written with its byte count and speed but not its name: the updates behind
    // it carry no name, and it belongs to the file that started last.
    switch (e.kind) {
      case Kind::kFileStart:
        out << "start(" << e.name << ") ";
        break;
      case Kind::kFileDone:
        out << "done(" << e.bytes << "," << e.cps << ") ";
        break;
      case Kind::kFileSkipped:
        out << "skipped(" << e.name << ") ";
        break;
      case Kind::kRetry:
        out << "retry ";
        break;
      case Kind::kBatchDone:
        out << "complete ";
        break;
    }
  }
  return out.str();
}

// Each update is parsed alone, without its line end. In these samples the ETA marks a progress
// update, which gives no event: "1024/ 300000 ... ETA 00:00" is silent, while "300000/ 300000"
// with a speed and no ETA is a finished file. The slash cannot decide it, since both have one.
// "Retry 0:" is a retry, but "Retry count exceeded" is not.
TEST(LrzszUpdateTest, RecognisesWhatSzAndRzSay) {
  struct Case {
    const char* update;
    const char* events;
  };
  const Case cases[] = {
      {"Sending: a.bin", "start(a.bin) "},
      {"Sending:", ""},  // YMODEM's end of batch
      {"Sending a.bin, 2343 blocks: Give your local XMODEM receive command now.", "start(a.bin) "},
      {"Bytes Sent:   1024/ 300000   BPS:1809169  ETA 00:00  ", ""},
      {"Bytes Sent: 300000   BPS:22909678                        ", "done(300000,22909678) "},
      {"Bytes Sent:3000000   BPS:66163519", "done(3000000,66163519) "},
      {"Ymodem sectors/kbytes sent:   3/ 0k", ""},
      {"sz: skipped: /srv/files/b.txt", "skipped(/srv/files/b.txt) "},
      {"sz: cannot open /nonexist: No such file or directory", "skipped(/nonexist) "},
      {"Transfer incomplete", ""},
      {"Transfer complete", "complete "},
      {"Receiving: sub/deep/x", "start(sub/deep/x) "},
      {"Bytes received:    1024/ 300000   BPS:2681003 ETA 00:00  ", ""},
      {"Bytes received:  300000/ 300000   BPS:24481802                ", "done(300000,24481802) "},
      {"Bytes received:  300032   BPS:252714", "done(300032,252714) "},  // XMODEM
      {"Blocks received: 40", ""},
      // rz runs its greeting and the next message together
      {"rz waiting to receive.file exists, skipped: /x/b.txt", "skipped(/x/b.txt) "},
      {"rz waiting to receive.Receiving: A.ZIP", "start(A.ZIP) "},
      {"Retry 0: Got TIMEOUT", "retry "},
      {"Retry count exceeded", ""},
      {"rz:\tSecurity Violation", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(ParseLrzszUpdate(c.update)), c.events) << c.update;
  }
}

// sz's stderr for a batch of four files: one sent with progress, one the receiver already
// had, one that could not be opened, one cut off.
const char kSzBatch[] =
    "Sending: a.bin\n"
    "\rBytes Sent:   1024/ 300000   BPS:1809169  ETA 00:00  "
    "\rBytes Sent: 300000   BPS:22909678                        \n"
    "Sending: b.txt\n"
    "sz: skipped: /x/b.txt\n"
    "sz: cannot open /x/gone.zip: No such file or directory\n"
    "Sending: big.bin\n"
    "\rBytes Sent:   1024/3000000   BPS:1809169  ETA 00:01  "
    "\rRetry 0: Got TIMEOUT\n"
    "\rBytes Sent:   2048/3000000   BPS:1809169  ETA 00:01  ";

// Reads from a pipe can end anywhere, so the parser has to hold an unfinished update until its end
// arrives. Both \r and \n end an update here, as progress is redrawn on the same line with \r
// alone.
TEST(LrzszReportParserTest, UpdatesSplitAcrossReadsGiveTheSameEvents) {
  LrzszReportParser whole;
  std::vector<LrzszEvent> expected = whole.Feed(kSzBatch);
  for (const LrzszEvent& e : whole.Finish()) expected.push_back(e);
  // The whole-text result is checked against a literal first, and the test stops if it is wrong.
  // Otherwise the comparisons below could pass with both sides wrong in the same way. The last
  // progress update still has its ETA, so Finish adds nothing for it.
  ASSERT_EQ(Describe(expected),
            "start(a.bin) done(300000,22909678) start(b.txt) skipped(/x/b.txt) "
            "skipped(/x/gone.zip) start(big.bin) retry ");

  const std::string text = kSzBatch;
  // Pieces of one byte cut every word and number apart; the larger sizes put the cuts in other
  // places. substr shortens the last piece when the text is not a multiple of the size.
  for (size_t chunk : {1, 2, 7, 64}) {
    LrzszReportParser parser;
    std::vector<LrzszEvent> events;
    for (size_t i = 0; i < text.size(); i += chunk) {
      for (const LrzszEvent& e : parser.Feed(text.substr(i, chunk))) events.push_back(e);
    }
    for (const LrzszEvent& e : parser.Finish()) events.push_back(e);
    EXPECT_EQ(Describe(events), Describe(expected)) << "chunks of " << chunk;
  }
}

// The start comes out at once because \n ended it. The byte count has no line end yet, so it stays
// in the parser and comes out at Finish; a caller that left out Finish would lose the last file's
// result.
TEST(LrzszReportParserTest, LastUpdateWithoutLineEndCountsAtFinish) {
  LrzszReportParser parser;
  EXPECT_EQ(Describe(parser.Feed("Sending: a\nBytes Sent:     10   BPS:5")), "start(a) ");
  EXPECT_EQ(Describe(parser.Finish()), "done(10,5) ");
}

// Declared here because the tracker tests use it before its definition further down.
std::vector<LrzszEvent> Parse(const std::string& text);

// Makes an event by hand, for tracker tests that need an exact order of events without going
// through the parser.
LrzszEvent Event(Kind kind, std::string name = "", uint64_t bytes = 0, uint64_t cps = 0) {
  LrzszEvent e;
  e.kind = kind;
  e.name = std::move(name);
  e.bytes = bytes;
  e.cps = cps;
  return e;
}

// Runs events through a tracker; describes every settled file as "index:sent/failed".
std::string Track(SzTracker& tracker, const std::vector<LrzszEvent>& events) {
  // Apply may return no outcome, one or several for an event, hence the inner loop. No time is
  // passed here, so the seconds of an outcome are not looked at, and a failed file is written
  // without its bytes.
  std::ostringstream out;
  for (const LrzszEvent& e : events) {
    for (const SendOutcome& o : tracker.Apply(e)) {
      out << o.index << (o.sent ? ":sent(" + std::to_string(o.bytes) + ")" : ":failed") << " ";
    }
  }
  return out.str();
}

// The tracker holds full paths, while "Sending:" gives just a.bin and the skip messages give
// /x/b.txt, so both forms must find their file. gone.zip is settled by its skip message alone,
// without ever having started.
TEST(SzTrackerTest, SettlesEachFileFromWhatSzSaid) {
  SzTracker tracker({"/x/a.bin", "/x/b.txt", "/x/gone.zip", "/x/big.bin", "/x/last.zip"});
  LrzszReportParser parser;
  std::vector<LrzszEvent> events = parser.Feed(kSzBatch);
  for (const LrzszEvent& e : parser.Finish()) events.push_back(e);
  EXPECT_EQ(Track(tracker, events), "0:sent(300000) 1:failed 2:failed ");
  // sz ended during big.bin: it and the file after it were not sent
  EXPECT_EQ(tracker.Unsettled(), (std::vector<size_t>{3, 4}));
}

// What sz -v says: each file's start, a skip, and the end of the batch. A file went when
// the next one starts or the batch is complete, and its time runs from its own start.
TEST(SzTrackerTest, AtVerboseOneTheNextStartOrTheEndOfTheBatchSettlesAFile) {
  const std::vector<LrzszEvent> events = Parse(
      "Sending: a.bin\nSending: b.txt\nsz: skipped: /x/b.txt\nSending: c.zip\n"
      "\r\r\nTransfer complete\n");
  SzTracker tracker({"/x/a.bin", "/x/b.txt", "/x/c.zip"});
  std::string settled;
  // A value still at -1 at the end would mean that no outcome came for that file.
  std::vector<double> seconds(3, -1);
  double now = 10;
  double step = 0;
  for (const LrzszEvent& e : events) {
    // The gaps grow by one each time, so that timing from a wrong event gives a different number:
    // a.bin takes 13 - 11 = 2, b.txt 16 - 13 = 3 and c.zip 25 - 20 = 5. Counted from the skip of
    // b.txt, c.zip would show 9.
    now += ++step;  // events at 11, 13, 16, 20 and 25
    for (const SendOutcome& o : tracker.Apply(e, now)) {
      settled += std::to_string(o.index) + (o.sent ? ":sent " : ":failed ");
      seconds[o.index] = o.seconds;
    }
  }
  EXPECT_EQ(settled, "0:sent 1:failed 2:sent ");
  EXPECT_EQ(seconds, (std::vector<double>{2, 3, 5}));
  EXPECT_TRUE(tracker.Unsettled().empty());

  // Cut off: the file being sent when sz ended, and those after it, did not go.
  SzTracker cut({"/x/a.bin", "/x/b.txt", "/x/c.zip"});
  // The start of b.txt settles a.bin as sent, with 0 bytes because no byte count was ever
  // reported. Neither the retry nor "Transfer incomplete" settles b.txt.
  EXPECT_EQ(Track(cut, Parse("Sending: a.bin\nSending: b.txt\nRetry 0: Got TIMEOUT\n"
                             "Transfer incomplete\n")),
            "0:sent(0) ");
  EXPECT_EQ(cut.Unsettled(), (std::vector<size_t>{1, 2}));
}

// No event names b. That c went through after a is what shows b was passed over, and its outcome
// has to come before that of c.
TEST(SzTrackerTest, FilePassedOverSilentlyIsNotSent) {
  SzTracker tracker({"/x/a", "/x/b", "/x/c"});
  EXPECT_EQ(Track(tracker, {Event(Kind::kFileStart, "a"), Event(Kind::kFileDone, "", 1),
                            Event(Kind::kFileStart, "c"), Event(Kind::kFileDone, "", 3)}),
            "0:sent(1) 1:failed 2:sent(3) ");
  EXPECT_TRUE(tracker.Unsettled().empty());
}

// A start carries just the base name, so README fits both paths. The files are taken in list order
// and a settled one is not matched again: 5 bytes go to /games/README, then 7 to /util/README.
TEST(SzTrackerTest, SameNameInTwoAreasIsTwoFiles) {
  SzTracker tracker({"/games/README", "/util/README"});
  EXPECT_EQ(Track(tracker, {Event(Kind::kFileStart, "README"), Event(Kind::kFileDone, "", 5),
                            Event(Kind::kFileStart, "README"), Event(Kind::kFileDone, "", 7)}),
            "0:sent(5) 1:sent(7) ");
}

// Of the three done events after the first, just the one that follows the start of a counts. The
// last must neither change a nor be taken for b, which never started.
TEST(SzTrackerTest, StrayReportsSettleNothing) {
  SzTracker tracker({"/x/a", "/x/b"});
  // a done without a start, a start of a file not handed over, a second done
  EXPECT_EQ(Track(tracker, {Event(Kind::kFileDone, "", 9), Event(Kind::kFileStart, "zzz"),
                            Event(Kind::kFileDone, "", 9), Event(Kind::kFileStart, "a"),
                            Event(Kind::kFileDone, "", 1), Event(Kind::kFileDone, "", 2)}),
            "0:sent(1) ");
  EXPECT_EQ(tracker.Unsettled(), (std::vector<size_t>{1}));
}

// The count starts anew with each file: a has two retries between its start and its end, and b
// must not inherit them.
TEST(SzTrackerTest, RetriesCountAsErrorsOfTheirFile) {
  SzTracker tracker({"/x/a", "/x/b"});
  tracker.Apply(Event(Kind::kFileStart, "a"));
  tracker.Apply(Event(Kind::kRetry));
  tracker.Apply(Event(Kind::kRetry));
  const std::vector<SendOutcome> a = tracker.Apply(Event(Kind::kFileDone, "", 1, 1));
  tracker.Apply(Event(Kind::kFileStart, "b"));
  const std::vector<SendOutcome> b = tracker.Apply(Event(Kind::kFileDone, "", 1, 1));
  // The sizes are asserted first, since indexing an empty vector is undefined behaviour.
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].errors, 2u);
  EXPECT_EQ(b[0].errors, 0u);
}

// Feed and Finish in one go, for tests that have the whole text; an update left open at the end of
// the text is included.
std::vector<LrzszEvent> Parse(const std::string& text) {
  LrzszReportParser parser;
  std::vector<LrzszEvent> events = parser.Feed(text);
  for (const LrzszEvent& e : parser.Finish()) events.push_back(e);
  return events;
}

// Bytes are written just for completed files, so a partial count in a report that is not done goes
// unchecked.
std::string Summary(const std::vector<ReceiveReport>& reports) {
  std::ostringstream out;
  for (const ReceiveReport& r : reports) {
    out << r.name << (r.done ? ":done(" + std::to_string(r.bytes) + ")" : ":not-done") << " ";
  }
  return out.str();
}

TEST(SummariseRzTest, TellsCompletedFilesFromTheOthers) {
  // rz's stderr for a batch: two files, one name it could not create, a refused existing
  // name, a path that ended the session, as rz 0.12.21 writes them.
  const std::string stderrText =
      "rz waiting to receive.\r          \rReceiving: GOOD.ZIP\n"
      "\rBytes received:    1024/   5000   BPS:6226698 ETA 00:00  "
      "\rBytes received:    5000/   5000   BPS:6226698                \r\n"
      "\r          \rReceiving: exist.txt\n"
      "\rBytes received:       6/      6   BPS:35746                 \r\n"
      "\r          \rReceiving: sub/x.txt\n"
      "rz: cannot open sub/x.txt: No such file or directory\nSkipped\r\n"
      "file exists, skipped: /etc/passwd\nSkipped\r\n"
      "\r          \rReceiving: big.bin\n"
      "\rBytes received:    1024/ 300000   BPS:2681003 ETA 00:00  "
      "\rRetry 0: Got TIMEOUT\n"
      "\r          \rReceiving: ../outside.txt\n"
      "rz:\tSecurity Violation\nrz: caught signal -1; exiting\n";
  // A file is done when its final byte count came. sub/x.txt starts and is then refused, yet gives
  // one report and not two; /etc/passwd has no "Receiving:" line but still gets its own. big.bin
  // stops at a progress update, which does not complete it.
  const std::vector<ReceiveReport> reports = SummariseRz(Parse(stderrText), "");
  EXPECT_EQ(Summary(reports),
            "GOOD.ZIP:done(5000) exist.txt:done(6) sub/x.txt:not-done /etc/passwd:not-done "
            "big.bin:not-done ../outside.txt:not-done ");
  EXPECT_EQ(reports[0].cps, 6226698u);
  // Report 4 is big.bin, with its single retry.
  EXPECT_EQ(reports[4].errors, 1u);
}

// The output has no "Receiving:" line to take a name from, so the report uses the second argument.
// XMODEM sends whole blocks, so the count can exceed the file's real size: 300032 is 2344 blocks
// of 128 bytes.
TEST(SummariseRzTest, XmodemFileTakesTheNameRzWasGiven) {
  const std::string done =
      "rz: ready to receive UP.ZIP\r\n"
      "\rBlocks received: 1\rBlocks received: 2\r\rBytes received:  300032   BPS:252714\r\n"
      "\r\nTransfer complete\n";
  EXPECT_EQ(Summary(SummariseRz(Parse(done), "UP.ZIP")), "UP.ZIP:done(300032) ");
  // Cut off after one block there is neither a start nor a byte count, but the file is still
  // reported, as not done.
  EXPECT_EQ(Summary(SummariseRz(Parse("rz: ready to receive UP.ZIP\r\n\rBlocks received: 1\r"),
                                "UP.ZIP")),
            "UP.ZIP:not-done ");
}

}  // namespace
}  // namespace morva
