/*
 * Checks parse_byte_range against a table of Range headers and file sizes. Each case gives the
 * expected kind, and the first and last byte where there is a range to compare.
 */
#include <gtest/gtest.h>

#include "app/http/byte_range.hpp"

namespace kestrin::app::http {
namespace {

using Kind = ByteRange::Kind;

// `first` and `last` are inclusive. They keep their zeros for unsatisfiable and malformed cases,
// where they are not compared.
struct RangeCase {
  std::optional<std::string> header;
  std::uint64_t size;
  Kind kind;
  std::uint64_t first = 0, last = 0;
};

TEST(ByteRange, FollowsTheRangeRules) {
  // For 1000 bytes, "bytes=-10" means the last ten: 1000 - 10 = 990, up to 999. A suffix or an end
  // beyond the file is cut to it, but a start at 1000 or later is unsatisfiable.
  const RangeCase cases[] = {
      {std::nullopt, 1000, Kind::whole, 0, 999},
      {"", 1000, Kind::whole, 0, 999},
      {"bytes=0-0", 1000, Kind::part, 0, 0},
      {"bytes=990-", 1000, Kind::part, 990, 999},
      {"bytes=-10", 1000, Kind::part, 990, 999},
      {"bytes=-5000", 1000, Kind::part, 0, 999},
      {"bytes=0-99999", 1000, Kind::part, 0, 999},
      {"bytes=10-20", 1000, Kind::part, 10, 20},
      {"bytes=999-999", 1000, Kind::part, 999, 999},
      {"bytes=500-100", 1000, Kind::unsatisfiable},
      {"bytes=1000-", 1000, Kind::unsatisfiable},
      {"bytes=-0", 1000, Kind::unsatisfiable},
      {"bytes=99999999999999999999999-", 1000, Kind::unsatisfiable},
      {"bytes=0-", 0, Kind::unsatisfiable},
      {"bytes=-1", 0, Kind::unsatisfiable},
      {"bytes=-", 1000, Kind::malformed},
      {"bytes=0-1,5-6", 1000, Kind::malformed},
      {"bytes=a-1", 1000, Kind::malformed},
      {"bytes= 0-1", 1000, Kind::malformed},
      {"Bytes=0-1", 1000, Kind::malformed},
      {"bytes 0-1", 1000, Kind::malformed},
      {"bytes=0-1-2", 1000, Kind::malformed},
      {"items=0-1", 1000, Kind::malformed},
  };
  for (const auto& c : cases) {
    ByteRange range = parse_byte_range(c.header, c.size);
    SCOPED_TRACE(c.header.value_or("<none>") + " of " + std::to_string(c.size));
    EXPECT_EQ(range.kind, c.kind);
    // An empty file served whole has no last byte, so its bounds are not compared.
    if (c.kind == Kind::part || (c.kind == Kind::whole && c.size > 0)) {
      EXPECT_EQ(range.first, c.first);
      EXPECT_EQ(range.last, c.last);
    }
  }
}

}  // namespace
}  // namespace kestrin::app::http
