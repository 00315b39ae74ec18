// The transfer's rules that need no session: the expected minutes of a timed transfer.

#include "door/transfers/transfer.h"

#include <gtest/gtest.h>

namespace morva {
namespace {

TEST(TransferTest, ExpectedMinutesOfNothingIsOne) {
  EXPECT_FLOAT_EQ(ExpectedTransferMinutes(0, 2400, 0.9f), 1.0f);
  EXPECT_FLOAT_EQ(ExpectedTransferMinutes(100000, 2400, 0.0f), 1.0f);
  EXPECT_NEAR(ExpectedTransferMinutes(2000000, 38400, 0.9f), 8.984375f, 1e-5);
}

}  // namespace
}  // namespace morva
