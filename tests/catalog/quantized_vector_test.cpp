/*
 * Checks that a quantized vector gives intervals which contain the exact similarity to a query.
 * Vectors of several shapes and sizes are quantized, a query vector makes a first estimate from
 * level 1 and a second from both levels, and each interval is compared with the similarity
 * computed in doubles. For one typical size the widths are limited too, since an interval may be
 * correct and still too wide to be useful. A last test covers the lengths and dimensions that
 * quantize refuses.
 */
#include "catalog/search/quantized_vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "local_ai/embedding.hpp"

namespace kestrin::catalog {
namespace {

using Vector = std::vector<double>;

Vector normalised(Vector vector) { return local_ai::normalize(vector); }

// Vectors of the shapes that stress the bounds: spread evenly, one spike,
// mostly zeros, components of very different sizes, repeated values.
Vector shaped(std::mt19937_64& random, std::size_t dimension, int shape) {
  std::normal_distribution<double> normal;
  Vector vector(dimension);
  for (std::size_t i = 0; i < dimension; ++i) {
    switch (shape) {
      case 0:
        vector[i] = normal(random);
        break;
      case 1:
        // One component far above the others: after normalising, the rest are small beside it.
        vector[i] = i == 0 ? 50.0 : normal(random);
        break;
      case 2:
        vector[i] = i % 7 == 0 ? normal(random) : 0;
        break;
      case 3:
        // Sizes run from 1 down to 10^-8 and then start again, since i % 9 goes from 0 to 8.
        vector[i] = normal(random) * std::pow(10.0, -static_cast<double>(i % 9));
        break;
      default:
        vector[i] = (i % 2 ? 1.0 : -1.0) / 3;
        break;
    }
  }
  if (shape == 2 && dimension > 0) vector[0] = 1;  // never all zero
  return normalised(vector);
}

TEST(QuantizedVector, BothEstimatesHoldTheDoublePrecisionSimilarity) {
  std::mt19937_64 random(7);
  double widest_first = 0, widest_second = 0;
  for (std::size_t dimension : {1, 2, 3, 17, 64, 256, 768, 3000}) {
    for (int shape = 0; shape < 5; ++shape) {
      for (int trial = 0; trial < 6; ++trial) {
        Vector stored = shaped(random, dimension, shape);
        // A unit vector becomes 3.5 long, which is still accepted: the test below shows that 4
        // passes and 5 does not.
        if (trial == 5)
          for (double& value : stored) value *= 3.5;  // far from unit length, still accepted
        auto quantized = quantize(stored);
        ASSERT_TRUE(quantized) << dimension;
        // Trial 0 compares the vector with itself. The others pair different shapes: shape 3 in
        // trial 4 meets a query of shape (3 + 4) % 5 = 2.
        Vector query = trial == 0 ? stored : shaped(random, dimension, (shape + trial) % 5);
        QueryVector vector(query);
        double exact = local_ai::similarity(query, stored);
        Interval first = vector.first_estimate(quantized->level1, quantized->scalars);
        Interval second = vector.second_estimate(quantized->level1, quantized->level2, quantized->scalars);
        EXPECT_LE(first.low, exact) << dimension << " " << shape;
        EXPECT_GE(first.high, exact) << dimension << " " << shape;
        EXPECT_LE(second.low, exact) << dimension << " " << shape;
        EXPECT_GE(second.high, exact) << dimension << " " << shape;
        // Trial 5 is left out because its stretched vector is not of the unit length for which the
        // widths are judged.
        if (dimension == 768 && shape == 0 && trial < 5) {
          widest_first = std::max(widest_first, first.high - first.low);
          widest_second = std::max(widest_second, second.high - second.low);
        }
      }
    }
  }
  // What makes the two levels worth having for embeddings of the real size.
  EXPECT_LT(widest_first, 0.05);
  EXPECT_LT(widest_second, 2e-4);
}

TEST(QuantizedVector, VectorsTheBoundsAreNotMadeForAreRefused) {
  EXPECT_FALSE(quantize({}));
  // The length is the square root of 0.02, about 0.14, while 0.25 below is still long enough.
  EXPECT_FALSE(quantize({0.1, 0.1}));  // too short
  EXPECT_FALSE(quantize({5, 0}));      // too long
  // With n components of 1/sqrt(n) the length is 1, so only the dimension can be the reason for
  // refusing.
  EXPECT_FALSE(quantize(Vector(MAX_QUANTIZED_DIMENSION + 1, 1 / std::sqrt(double(MAX_QUANTIZED_DIMENSION + 1)))));
  EXPECT_TRUE(quantize({4, 0}));
  EXPECT_TRUE(quantize({0.25}));
}

}  // namespace
}  // namespace kestrin::catalog
