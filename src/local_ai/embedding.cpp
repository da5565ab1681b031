/*
 * Scales vectors to length 1 and compares them by dot product, so that the comparison needs no
 * division of its own.
 */
#include "local_ai/embedding.hpp"

#include <cmath>

#include "core/errors.hpp"

namespace kestrin::local_ai {

Embedding normalize(const std::vector<double>& vector) {
  double sum_of_squares = 0;
  for (double component : vector) {
    if (!std::isfinite(component)) throw InvalidInput("Invalid search embedding");
    sum_of_squares += component * component;
  }
  // For {3, 4} the sum is 25 and the norm 5, which gives {0.6, 0.8}. An empty vector leaves the
  // sum at 0 and is refused like an all-zero one.
  double norm = std::sqrt(sum_of_squares);
  // Squares of huge components can overflow even when each is finite.
  if (norm == 0 || !std::isfinite(norm)) throw InvalidInput("Invalid search embedding");
  Embedding result;
  result.reserve(vector.size());
  for (double component : vector) result.push_back(component / norm);
  return result;
}

double similarity(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace kestrin::local_ai
