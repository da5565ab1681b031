// Both forms of the integer dot product give the same exact sum, at every
// length around the vector width and at the extremes of the values.
#include "catalog/search/dot_product.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kestrin::catalog {
namespace {

std::int64_t exact_dot(const std::vector<std::int16_t>& a, const std::vector<std::int8_t>& b) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::int64_t(a[i]) * b[i];
  return sum;
}

class DotProductForms : public ::testing::TestWithParam<DotProduct> {
 protected:
  void SetUp() override { ASSERT_TRUE(use_dot_product(GetParam())) << "this processor cannot run it"; }
  void TearDown() override {
    use_dot_product(processor_runs(DotProduct::avx2) ? DotProduct::avx2 : DotProduct::baseline);
  }
};

TEST_P(DotProductForms, GivesTheExactSumAtEveryLength) {
  std::mt19937 random(7);
  // The largest magnitudes the query side uses for 768 components.
  std::uniform_int_distribution<int> wide(-21000, 21000), narrow(-127, 127);
  for (std::size_t n : {0, 1, 15, 16, 17, 31, 33, 64, 767, 768, 769}) {
    std::vector<std::int16_t> a(n);
    std::vector<std::int8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = static_cast<std::int16_t>(wide(random));
      b[i] = static_cast<std::int8_t>(narrow(random));
    }
    EXPECT_EQ(integer_dot(a.data(), b.data(), n), exact_dot(a, b)) << n << " components";
  }
}

TEST_P(DotProductForms, KeepsSignsAtTheExtremes) {
  // All at the largest magnitude with one sign, then alternating: the sums
  // that a lane mixing up signed and unsigned bytes would get wrong.
  const std::size_t n = 768;
  std::vector<std::int16_t> a(n, 2796);
  std::vector<std::int8_t> b(n, -127);
  EXPECT_EQ(integer_dot(a.data(), b.data(), n), exact_dot(a, b));
  for (std::size_t i = 0; i < n; i += 2) {
    a[i] = -2796;
    b[i] = 127;
  }
  EXPECT_EQ(integer_dot(a.data(), b.data(), n), exact_dot(a, b));
}

INSTANTIATE_TEST_SUITE_P(Forms, DotProductForms, ::testing::Values(DotProduct::baseline, DotProduct::avx2),
                         [](const auto& info) { return info.param == DotProduct::avx2 ? "avx2" : "baseline"; });

TEST(DotProductChoice, StartsWithTheFastestFormTheProcessorRuns) {
  EXPECT_EQ(dot_product_in_use(), processor_runs(DotProduct::avx2) ? DotProduct::avx2 : DotProduct::baseline);
}

}  // namespace
}  // namespace kestrin::catalog
