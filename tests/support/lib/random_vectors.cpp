/*
 * Independent normal components favour no direction, so dividing by the length is enough. The
 * generator advances with each call; dimension 0 gives an empty vector.
 */
#include "support/lib/random_vectors.hpp"

#include <cmath>

namespace kestrin::testing_support {

std::vector<double> random_unit_vector(std::size_t dimension, std::mt19937_64& random) {
  std::normal_distribution<double> normal;
  std::vector<double> vector(dimension);
  double sum = 0;
  for (double& value : vector) {
    value = normal(random);
    sum += value * value;
  }
  for (double& value : vector) value /= std::sqrt(sum);
  return vector;
}

}  // namespace kestrin::testing_support
