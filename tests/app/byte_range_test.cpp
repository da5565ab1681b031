#include <gtest/gtest.h>

#include "app/byte_range.hpp"

namespace kestrin::app {
namespace {

using Kind = ByteRange::Kind;

struct RangeCase {
  std::optional<std::string> header;
  std::uint64_t size;
  Kind kind;
  std::uint64_t first = 0, last = 0;
};

TEST(ByteRange, FollowsTheRangeRules) {
  const RangeCase cases[] = {
      {std::nullopt, 1000, Kind::Whole, 0, 999},
      {"", 1000, Kind::Whole, 0, 999},
      {"bytes=0-0", 1000, Kind::Part, 0, 0},
      {"bytes=990-", 1000, Kind::Part, 990, 999},
      {"bytes=-10", 1000, Kind::Part, 990, 999},
      {"bytes=-5000", 1000, Kind::Part, 0, 999},
      {"bytes=0-99999", 1000, Kind::Part, 0, 999},
      {"bytes=10-20", 1000, Kind::Part, 10, 20},
      {"bytes=999-999", 1000, Kind::Part, 999, 999},
      {"bytes=500-100", 1000, Kind::Unsatisfiable},
      {"bytes=1000-", 1000, Kind::Unsatisfiable},
      {"bytes=-0", 1000, Kind::Unsatisfiable},
      {"bytes=99999999999999999999999-", 1000, Kind::Unsatisfiable},
      {"bytes=0-", 0, Kind::Unsatisfiable},
      {"bytes=-1", 0, Kind::Unsatisfiable},
      {"bytes=-", 1000, Kind::Malformed},
      {"bytes=0-1,5-6", 1000, Kind::Malformed},
      {"bytes=a-1", 1000, Kind::Malformed},
      {"bytes= 0-1", 1000, Kind::Malformed},
      {"Bytes=0-1", 1000, Kind::Malformed},
      {"bytes 0-1", 1000, Kind::Malformed},
      {"bytes=0-1-2", 1000, Kind::Malformed},
      {"items=0-1", 1000, Kind::Malformed},
  };
  for (const auto& c : cases) {
    ByteRange range = parse_byte_range(c.header, c.size);
    SCOPED_TRACE(c.header.value_or("<none>") + " of " + std::to_string(c.size));
    EXPECT_EQ(range.kind, c.kind);
    if (c.kind == Kind::Part || (c.kind == Kind::Whole && c.size > 0)) {
      EXPECT_EQ(range.first, c.first);
      EXPECT_EQ(range.last, c.last);
    }
  }
}

}  // namespace
}  // namespace kestrin::app
