/*
 * Scripts keys into a MemoryConsole and checks that ReadKey gives them back one per call, at once
 * or when a FakeClock reaches their time. An empty string means no key now, either because the
 * script is used up or because the next key is not due. The later tests check what the console
 * records of beeps, refreshes and handovers, and that a wrapper works on the console it was given.
 */
#include "support/memory_console.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fake_clock.h"

namespace morva {
namespace {

TEST(MemoryConsoleTest, KeysComeInOrderThenNothing) {
  MemoryConsole console;
  console.AddKeys("ab\r");
  console.AddKey(ExtendedKey(scan::kAltH));
  EXPECT_EQ(console.KeysLeft(), 4u);
  EXPECT_EQ(console.ReadKey(), "a");
  EXPECT_EQ(console.ReadKey(), "b");
  EXPECT_EQ(console.ReadKey(), "\r");
  // The key starts with a NUL byte, so its length must be given; as a plain literal it would
  // compare as an empty string.
  EXPECT_EQ(console.ReadKey(), std::string("\0\x23", 2));
  EXPECT_EQ(console.ReadKey(), "");
  EXPECT_EQ(console.InputFd(), -1);
}

TEST(MemoryConsoleTest, TimedKeyWaitsForTheClockAndHoldsLaterKeys) {
  FakeClock clock(DosDateTime{2026, 12, 20, 10, 0, 0});
  MemoryConsole console(clock);
  console.AddKey("x");
  console.AddKeyAt(150.0, "y");
  console.AddKey("z");
  EXPECT_EQ(console.ReadKey(), "x");
  clock.Advance(149.5);
  // At 149.5 seconds y is half a second early, and z, though it has no time of its own, must not
  // overtake it.
  EXPECT_EQ(console.ReadKey(), "");
  EXPECT_EQ(console.ReadKey(), "");
  clock.Advance(0.5);
  EXPECT_EQ(console.ReadKey(), "y");
  EXPECT_EQ(console.ReadKey(), "z");
}

TEST(MemoryConsoleTest, TimedKeyAcrossMidnight) {
  FakeClock clock(DosDateTime{2026, 12, 20, 23, 59, 0});
  MemoryConsole console(clock);
  // Due at 00:01:00 the next day. The seconds since midnight drop back on the way, so the wait
  // must be counted from the start and not from the time of day.
  console.AddKeyAt(120.0, "k");
  clock.Advance(90.0);  // 00:00:30 the next day
  EXPECT_EQ(console.ReadKey(), "");
  clock.Advance(30.0);
  EXPECT_EQ(console.ReadKey(), "k");
  EXPECT_DOUBLE_EQ(console.Elapsed(), 120.0);
}

TEST(MemoryConsoleTest, WithoutClockTimedKeysComeAtOnce) {
  MemoryConsole console;
  console.AddKeyAt(500.0, "q");
  EXPECT_EQ(console.ReadKey(), "q");
}

TEST(MemoryConsoleTest, ExhaustedCallbackCanStopARunawaySession) {
  MemoryConsole console;
  console.AddKeys("a");
  int calls = 0;
  console.SetOnExhausted([&calls] {
    // The read that returns "a" does not count. The first empty read makes calls 1 and returns
    // normally; the second throws, and the exception passes out through ReadKey.
    if (++calls == 2) throw std::runtime_error("script ended");
  });
  EXPECT_EQ(console.ReadKey(), "a");
  EXPECT_EQ(console.ReadKey(), "");
  EXPECT_THROW(console.ReadKey(), std::runtime_error);
}

TEST(MemoryConsoleTest, RecordsBeepsRefreshAndSuspend) {
  MemoryConsole console;
  console.Beep(700, 11);
  console.Beep(880, 16);
  ASSERT_EQ(console.Beeps().size(), 2u);
  EXPECT_EQ(console.Beeps()[1].frequency, 880);
  EXPECT_EQ(console.Beeps()[1].milliseconds, 16);

  console.Screen().Put(1, 1, 'x', 7);
  console.Refresh();
  // Refresh leaves the screen clean, so a row found dirty after Resume was marked by the handover
  // and not by the Put above.
  EXPECT_FALSE(console.Screen().AnyDirty());
  EXPECT_EQ(console.RefreshCount(), 1);

  console.Suspend(LocalConsole::Handover::kConsoleScreen);
  EXPECT_TRUE(console.Suspended());
  EXPECT_EQ(console.LastHandover(), LocalConsole::Handover::kConsoleScreen);
  console.Resume();
  EXPECT_FALSE(console.Suspended());
  EXPECT_TRUE(console.Screen().RowDirty(25)) << "resume repaints everything";
  EXPECT_EQ(console.SuspendCount(), 1);
  EXPECT_EQ(console.ResumeCount(), 1);
  EXPECT_TRUE(console.Present());
  console.SetPresent(false);
  EXPECT_FALSE(console.Present());
}

TEST(MemoryConsoleTest, WrapperPassesCallsOn) {
  MemoryConsole console;
  console.AddKeys("w");
  struct Quiet : LocalConsoleWrapper {
    using LocalConsoleWrapper::LocalConsoleWrapper;
    void Beep(int, int) override {}
  } wrapper(console);
  wrapper.Beep(1000, 10);
  EXPECT_TRUE(console.Beeps().empty());
  EXPECT_EQ(wrapper.ReadKey(), "w");
  // The same address shows that drawing through the wrapper reaches the console's own screen, not
  // a copy.
  EXPECT_EQ(&wrapper.Screen(), &console.Screen());
}

}  // namespace
}  // namespace morva
