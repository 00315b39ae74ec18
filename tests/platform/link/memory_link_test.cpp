/*
 * Checks an in-memory link whose incoming keys are scripted by the test and whose outgoing bytes
 * are kept for inspection. Timed keys and the carrier drop follow a FakeClock that moves only by
 * Advance, so no test really waits. Refusals and busy output are scripted as counts.
 */
#include "support/memory_link.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace morva {
namespace {

// Stops at the first negative result, which means no key is due now; later ones may still be
// queued.
std::string Drain(MemoryLink& link) {
  std::string keys;
  for (int c; (c = link.ReceiveChar()) >= 0;) keys.push_back(static_cast<char>(c));
  return keys;
}

TEST(MemoryLink, TimedKeysComeInOrderOnceTheirTimeHasCome) {
  FakeClock clock(DosDateTime{2024, 5, 1, 12, 0, 0});
  MemoryLink link(clock);
  link.QueueKeys("ab");
  link.QueueKeysAt(150, "x");
  link.QueueKeysAt(10, "y");  // queued after x: waits for x even though its time is earlier

  EXPECT_TRUE(link.CharWaiting());
  EXPECT_EQ(Drain(link), "ab");
  EXPECT_FALSE(link.CharWaiting());
  // 149.5 falls just short of x's 150, and the next 0.5 reaches it exactly, which is enough. That
  // also frees y.
  clock.Advance(149.5);
  EXPECT_EQ(link.ReceiveChar(), -1);
  clock.Advance(0.5);
  EXPECT_EQ(Drain(link), "xy");
  EXPECT_EQ(link.KeysLeft(), 0u);
}

TEST(MemoryLink, TimesCountAcrossMidnight) {
  FakeClock clock(DosDateTime{2024, 12, 31, 23, 59, 0});
  MemoryLink link(clock);
  link.QueueKeysAt(120, "k");
  clock.Advance(90);  // 00:00:30 on the next day, in the next year
  // Subtracting times of day would give 30 - 86340 = -86310 here instead of 90.
  EXPECT_DOUBLE_EQ(link.Elapsed(), 90);
  EXPECT_FALSE(link.CharWaiting());
  clock.Advance(30);
  EXPECT_EQ(link.ReceiveChar(), 'k');
}

TEST(MemoryLink, WithoutAClockTimedKeysNeverCome) {
  MemoryLink link;
  link.QueueKeys("a");
  link.QueueKeysAt(5, "b");
  EXPECT_EQ(Drain(link), "a");
  EXPECT_FALSE(link.CharWaiting());
}

TEST(MemoryLink, SentBytesAreExactAndRefusalsAreScripted) {
  MemoryLink link;
  // Each refused SendChar uses up one refusal and leaves nothing in Sent, so the sender must offer
  // the byte again.
  link.RefuseSends(2);
  EXPECT_FALSE(link.SendChar('A'));
  EXPECT_FALSE(link.SendChar('A'));
  for (uint8_t c : {uint8_t{'A'}, uint8_t{13}, uint8_t{10}, uint8_t{0}, uint8_t{255}}) {
    EXPECT_TRUE(link.SendChar(c));
  }
  // The length is given because the text contains a NUL, where a plain C string would end.
  EXPECT_EQ(link.Sent(), std::string("A\r\n\0\xff", 5));
  EXPECT_EQ(link.TakeSent(), std::string("A\r\n\0\xff", 5));
  EXPECT_EQ(link.Sent(), "");
}

TEST(MemoryLink, CarrierLossStopsKeysAndDropsOutput) {
  FakeClock clock(DosDateTime{2024, 5, 1, 12, 0, 0});
  MemoryLink link(clock);
  link.QueueKeys("ab");
  link.DropCarrierAt(30);
  EXPECT_TRUE(link.Carrier());
  EXPECT_EQ(link.ReceiveChar(), 'a');
  link.SendChar('1');
  clock.Advance(30);
  const LineStatus status = link.Status();
  EXPECT_FALSE(status.carrier);
  EXPECT_FALSE(status.char_waiting);  // "b" never arrives over a dropped line
  EXPECT_EQ(link.ReceiveChar(), -1);
  EXPECT_TRUE(link.SendChar('2'));  // accepted, so a sender does not spin
  EXPECT_FALSE(link.Flush());
  EXPECT_EQ(link.Sent(), "1");
  EXPECT_EQ(link.SentAfterCarrierLoss(), "2");

  // The loss held "b" back without discarding it.
  link.SetCarrier(true);  // a test may bring it back
  EXPECT_EQ(link.ReceiveChar(), 'b');
}

TEST(MemoryLink, OutputBusyAndCounters) {
  MemoryLink link;
  // Each OutputEmpty call uses up one busy answer: false, false, then true.
  link.SetOutputBusy(2);
  EXPECT_FALSE(link.OutputEmpty());
  EXPECT_FALSE(link.OutputEmpty());
  EXPECT_TRUE(link.OutputEmpty());
  link.SetOutputBusy(5);
  // The wait uses up all five busy answers, or the next OutputEmpty would still be false.
  EXPECT_TRUE(link.WaitOutputEmpty(100));
  EXPECT_TRUE(link.OutputEmpty());

  link.Initialise();
  link.Initialise();
  link.LowerDtr();
  link.Release();
  EXPECT_TRUE(link.Flush());
  EXPECT_EQ(link.initialise_count(), 2);
  EXPECT_EQ(link.lower_dtr_count(), 1);
  EXPECT_EQ(link.release_count(), 1);
  EXPECT_EQ(link.flush_count(), 1);
  EXPECT_EQ(link.InputFd(), -1);
}

}  // namespace
}  // namespace morva
