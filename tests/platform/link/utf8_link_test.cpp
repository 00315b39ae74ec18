// The link for a caller whose terminal speaks UTF-8, and MORVA_CALLER_CHARSET.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/dos/cp437.h"
#include "platform/link/link.h"
#include "platform/link/link_relay.h"
#include "platform/os/wait.h"
#include "support/fd_io.h"
#include "support/memory_link.h"

namespace morva {
namespace {

// A memory line that takes only `room` more bytes until given more.
class TightLink : public MemoryLink {
 public:
  bool SendChar(uint8_t c) override {
    if (room == 0) return false;
    --room;
    return MemoryLink::SendChar(c);
  }
  size_t room = 1'000'000;
};

struct Utf8Line {
  Utf8Line() {
    auto owned = std::make_unique<TightLink>();
    line = owned.get();
    link = MakeUtf8Link(std::move(owned));
  }
  TightLink* line;
  std::unique_ptr<Link> link;
};

std::string AllBytes(int from, int to) {
  std::string out;
  for (int c = from; c < to; ++c) out.push_back(static_cast<char>(c));
  return out;
}

std::string Received(Link& link) {
  std::string out;
  while (link.CharWaiting()) out.push_back(static_cast<char>(link.ReceiveChar()));
  return out;
}

TEST(Utf8Link, EveryHighByteGoesOutAsItsGlyphAndComesBackAsItself) {
  const std::string high = AllBytes(128, 256);
  const std::string utf8 = Cp437ToUtf8(high);
  Utf8Line one_by_one;
  for (char c : high) ASSERT_TRUE(one_by_one.link->SendChar(static_cast<uint8_t>(c)));
  EXPECT_EQ(one_by_one.line->Sent(), utf8);
  Utf8Line in_a_run;
  EXPECT_EQ(in_a_run.link->SendBytes(high), high.size());
  EXPECT_EQ(in_a_run.line->Sent(), utf8);

  in_a_run.line->QueueKeys(utf8);
  EXPECT_EQ(Received(*in_a_run.link), high);
}

TEST(Utf8Link, BoxDrawingAndLettersAsATerminalShowsThem) {
  Utf8Line l;
  l.link->SendBytes(
      "\xC9\xCD\xBB Caf\x82 Stra\xE1"
      "e \xFF");
  EXPECT_EQ(l.line->Sent(), "╔═╗ Café Straße \u00A0");
}

TEST(Utf8Link, BytesBelow128PassBothWaysUnchanged) {
  // The controls (CR, LF, BS, BEL, TAB, FF, ESC and so the ANSI sequences), 127 as well.
  const std::string low = AllBytes(0, 128);
  Utf8Line l;
  EXPECT_EQ(l.link->SendBytes(low), low.size());
  for (char c : low) l.link->SendChar(static_cast<uint8_t>(c));
  EXPECT_EQ(l.line->Sent(), low + low);
  l.line->QueueKeys(low);
  EXPECT_EQ(Received(*l.link), low);
}

struct TypedCase {
  const char* name;
  std::string typed;
  std::string door_gets;
};

void PrintTo(const TypedCase& c, std::ostream* os) {
  *os << c.name;
}

class TypedTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedTest, ReachesTheDoorAsCp437) {
  Utf8Line l;
  l.line->QueueKeys(GetParam().typed);
  EXPECT_EQ(Received(*l.link), GetParam().door_gets);
  EXPECT_EQ(l.line->KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedTest,
    ::testing::Values(
        TypedCase{"e_acute", "é", "\x82"}, TypedCase{"sharp_s", "ß", "\xE1"},
        TypedCase{"beta_for_sharp_s", "β", "\xE1"}, TypedCase{"box", "╔═╗", "\xC9\xCD\xBB"},
        TypedCase{"no_break_space", "\u00A0", "\xFF"},
        TypedCase{"among_ascii", "a\xC3\xA9\r", "a\x82\r"},
        // Dropped: what the code page lacks, pictures of the control range (not keys).
        TypedCase{"euro", "x€y", "xy"}, TypedCase{"emoji", "\U0001F600!", "!"},
        TypedCase{"smiley_picture", "☺", ""}, TypedCase{"house_picture", "⌂", ""},
        // Not UTF-8: a CP437 byte as is, a stray continuation, overlong forms, a surrogate,
        // bytes that never lead. A cut sequence is dropped up to the byte that cut it.
        TypedCase{"raw_cp437", "\x82z", "z"}, TypedCase{"overlong_2", "\xC1\x81z", "z"},
        TypedCase{"overlong_3", "\xE0\x80\x80z", "z"}, TypedCase{"surrogate", "\xED\xA0\x80z", "z"},
        TypedCase{"never_leads", "\xF8\xFFz", "z"}, TypedCase{"cut_by_ascii", "\xC3q", "q"},
        TypedCase{"cut_by_lead", "\xE2\x95\xC3\xA9", "\x82"}));

TEST(Utf8Link, APartOfACharacterIsNothingWaiting) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto link = MakeUtf8Link(MakeStreamLink(pair[0], pair[0]));
  link->Initialise();
  Send(pair[1], "\xE2\x95");
  EXPECT_FALSE(link->Status().char_waiting);
  EXPECT_EQ(link->ReceiveChar(), -1);
  Send(pair[1], "\x94q");
  EXPECT_EQ(link->ReceiveChar(), 0xC9);  // ReceiveChar reads the rest by itself
  // The next key is still the line's: it was not read with the character.
  EXPECT_TRUE(link->Status().char_waiting);
  EXPECT_EQ(link->ReceiveChar(), 'q');
  EXPECT_FALSE(link->Status().char_waiting);
  link->Release();
  link.reset();
  close(pair[0]);
  close(pair[1]);
}

struct RoomCase {
  size_t room;
  size_t taken;  // of "A\xC9B": 'A', then "╔" (3 bytes), then 'B'
};

void PrintTo(const RoomCase& c, std::ostream* os) {
  *os << "room " << c.room << " -> " << c.taken;
}

class RoomTest : public ::testing::TestWithParam<RoomCase> {};

// A character counts as taken once its first byte is; the rest follows before anything
// else and is part of what is held.
TEST_P(RoomTest, SendBytesCountsTheDoorsBytes) {
  Utf8Line l;
  l.line->room = GetParam().room;
  const size_t taken = l.link->SendBytes(
      "A\xC9"
      "B");
  EXPECT_EQ(taken, GetParam().taken);
  const std::string expected = std::string("A╔B").substr(0, taken == 3   ? 5
                                                            : taken == 2 ? 4
                                                                         : taken);
  const size_t held = expected.size() - l.line->Sent().size();
  EXPECT_EQ(l.link->PendingOutput(), held);
  EXPECT_EQ(l.link->OutputEmpty(), held == 0);
  if (held > 0) {
    EXPECT_FALSE(l.link->SendChar('!'));  // the rest of the character comes first
    EXPECT_EQ(l.link->SendBytes("!"), 0u);
    EXPECT_FALSE(l.link->Flush(0));
  }
  l.line->room = 100;
  EXPECT_TRUE(l.link->Flush());
  EXPECT_EQ(l.line->Sent(), expected);
  EXPECT_EQ(l.link->PendingOutput(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rooms, RoomTest,
                         ::testing::Values(RoomCase{0, 0}, RoomCase{1, 1}, RoomCase{2, 2},
                                           RoomCase{3, 2}, RoomCase{4, 2}, RoomCase{5, 3}));

TEST(Utf8Link, SendCharHoldsTheRestOfACharacterUntilTheLineTakesIt) {
  Utf8Line l;
  l.line->room = 0;
  EXPECT_FALSE(l.link->SendChar(0x82));
  l.line->room = 1;
  EXPECT_TRUE(l.link->SendChar(0x82));
  EXPECT_EQ(l.line->Sent(), "\xC3");
  EXPECT_FALSE(l.link->Status().output_empty);
  l.line->room = 100;
  EXPECT_TRUE(l.link->Status().output_empty);  // a look sends it
  EXPECT_TRUE(l.link->SendChar('x'));
  EXPECT_EQ(l.line->Sent(), "éx");
}

TEST(Utf8Link, ChildProgramsGetTheLineUntranslated) {
  Utf8Line l;
  l.line->QueueKeys("\xC3");
  EXPECT_FALSE(l.link->CharWaiting());  // read for the door, not a whole character yet
  l.line->QueueKeys("\xA9\x82");
  EXPECT_EQ(RunShellWithLink(*l.link, "od -An -tx1 -N3; printf '\\202\\311'"), 0);
  EXPECT_EQ(l.line->child_count(), 1);
  EXPECT_EQ(l.line->Sent(), " c3 a9 82\n\x82\xC9");
  EXPECT_EQ(l.line->KeysLeft(), 0u);
  // After the program the door's text is translated again.
  l.link->SendChar(0xC9);
  EXPECT_EQ(l.line->Sent(), " c3 a9 82\n\x82\xC9╔");
}

TEST(CallerCharset, NamesAreCheckedCaseBlind) {
  EXPECT_EQ(ParseCallerCharset(""), CallerCharsetChoice::kCp437);
  EXPECT_EQ(ParseCallerCharset("CP437"), CallerCharsetChoice::kCp437);
  EXPECT_EQ(ParseCallerCharset("utf-8"), CallerCharsetChoice::kUtf8);
  EXPECT_EQ(ParseCallerCharset("UTF8"), CallerCharsetChoice::kUtf8);
  EXPECT_EQ(ParseCallerCharset("Auto"), CallerCharsetChoice::kAuto);
  for (const char* bad : {"latin1", "utf-16", "utf-8 ", "437", "automatic"}) {
    try {
      ParseCallerCharset(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const LinkError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("MORVA_CALLER_CHARSET: \"") + bad +
                                           "\": unknown character set (use cp437, utf-8 or auto)");
    }
  }
}

TEST(CallerCharset, TheReportedTerminalTypeChooses) {
  for (const char* utf8 : {"xterm", "XTERM-256COLOR", "xterm-kitty", "screen",
                           "screen.xterm-256color", "tmux-256color", "VT100", "vt220", "linux",
                           "rxvt-unicode-256color", "putty", "alacritty", "st-256color"}) {
    EXPECT_EQ(CharsetOfTerminalType(utf8), CallerCharset::kUtf8) << utf8;
  }
  for (const char* cp437 : {"SyncTERM", "NETRUNNER", "ANSI-BBS", "ANSI", "pc-ansi", "ansi.sys",
                            "qodem", "", "unknown", "dumb"}) {
    EXPECT_EQ(CharsetOfTerminalType(cp437), CallerCharset::kCp437) << cp437;
  }
}

TEST(CallerCharset, TheEnvironmentChoosesTheTranslation) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  setenv("MORVA_LINK", ("fd:" + std::to_string(pair[0])).c_str(), 1);
  for (const char* charset : {"", "cp437", "Utf-8"}) {
    setenv("MORVA_CALLER_CHARSET", charset, 1);
    auto link = MakeLinkFromEnvironment();
    EXPECT_EQ(link->InputFd(), pair[0]);
    link->SendChar(0x82);
    link->Flush();
    EXPECT_EQ(ReadNow(pair[1]), *charset == 'U' ? "é" : "\x82") << charset;
  }
  // A bad character set is found before the line is opened.
  setenv("MORVA_LINK", "telnet:0", 1);
  setenv("MORVA_CALLER_CHARSET", "latin1", 1);
  try {
    MakeLinkFromEnvironment();
    ADD_FAILURE() << "no error";
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("MORVA_CALLER_CHARSET"), std::string::npos) << e.what();
  }
  unsetenv("MORVA_CALLER_CHARSET");
  unsetenv("MORVA_LINK");
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace morva
