/*
 * Checks that normalize scales a vector to length 1 and refuses, with one InvalidInput message,
 * whatever has no usable length, and that similarity is a plain dot product which gives 0 when the
 * lengths differ.
 */
#include "local_ai/embedding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/errors.hpp"

namespace kestrin::local_ai {
namespace {

TEST(Normalize, ScalesToUnitLengthKeepingOrder) {
  // The length is sqrt(9 + 0 + 16) = 5, so 3 becomes 3/5 = 0.6 and -4 becomes -0.8 with its sign
  // kept.
  Embedding result = normalize({3, 0, -4});
  ASSERT_EQ(result.size(), 3u);
  EXPECT_DOUBLE_EQ(result[0], 0.6);
  EXPECT_DOUBLE_EQ(result[1], 0.0);
  EXPECT_DOUBLE_EQ(result[2], -0.8);
}

struct UnusableVector {
  const char* name;
  std::vector<double> vector;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure, not the raw bytes of the struct.
void PrintTo(const UnusableVector& c, std::ostream* out) { *out << c.name; }

class NormalizeRefuses : public testing::TestWithParam<UnusableVector> {};

TEST_P(NormalizeRefuses, WithInvalidSearchEmbedding) {
  try {
    normalize(GetParam().vector);
    FAIL() << "no failure";
  } catch (const InvalidInput& error) {
    EXPECT_STREQ(error.what(), "Invalid search embedding");
  }
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The last case holds finite numbers only, but 1e200 squared is 1e400, far beyond the largest
// double (about 1.8e308), so its sum of squares is infinite.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeRefuses,
                         testing::Values(UnusableVector{"empty", {}}, UnusableVector{"zeros", {0, 0, 0}},
                                         UnusableVector{"nan", {0.5, nan, 0.5}},
                                         UnusableVector{"infinity", {1, infinity}},
                                         UnusableVector{"minus_infinity", {-infinity, 1}},
                                         UnusableVector{"squares_overflow", {1e200, 1e200}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Similarity, IsTheDotProductOrZeroForDifferentLengths) {
  EXPECT_DOUBLE_EQ(similarity({0.6, 0.8}, {0.8, 0.6}), 0.96);
  // -1 + 0 + 6 = 5: the vectors are not scaled to unit length first.
  EXPECT_DOUBLE_EQ(similarity({1, 2, 3}, {-1, 0, 2}), 5);
  EXPECT_EQ(similarity({1, 0}, {1, 0, 0}), 0);
  EXPECT_EQ(similarity({}, {}), 0);
}

}  // namespace
}  // namespace kestrin::local_ai
