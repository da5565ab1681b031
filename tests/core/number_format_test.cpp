/*
 * Checks round_decimals, which rounds a double to a given number of decimals, and
 * shortest_decimal, which writes one as text and keeps ".0" on whole values.
 */
#include <gtest/gtest.h>

#include "core/number_format.hpp"

namespace kestrin {
namespace {

TEST(RoundDecimals, FollowsTheExactBinaryValue) {
  struct Case { double value; double expected; };
  // 0.3625 and 0.1375 both look like ties, but the stored doubles lie just below and just above
  // them, giving 0.362 and 0.138.
  for (auto [value, expected] : {Case{0.5 * 0.725, 0.362}, Case{29.97002997, 29.97}, Case{30000.0 / 1001.0, 29.97},
                                 Case{0.5 * 0.275, 0.138}, Case{0.0005, 0.001},
                                 Case{0.125, 0.125}, Case{10 * 0.725, 7.25}, Case{0.0, 0.0}}) {
    EXPECT_EQ(round_decimals(value, 3), expected) << value;
  }
  EXPECT_EQ(round_decimals(0.125, 2), 0.12);  // an exact tie goes to even
  EXPECT_EQ(round_decimals(0.375, 2), 0.38);
  EXPECT_EQ(round_decimals(2.675, 2), 2.67);  // 2.675 is stored just below itself
}

TEST(ShortestDecimal, IsWhatAToolArgumentShows) {
  EXPECT_EQ(shortest_decimal(0.6), "0.6");
  EXPECT_EQ(shortest_decimal(5.0), "5.0");
  EXPECT_EQ(shortest_decimal(0.362), "0.362");
  EXPECT_EQ(shortest_decimal(123.0), "123.0");
}

}  // namespace
}  // namespace kestrin
