#pragma once
// Random directions, for generated embeddings.
#include <cstddef>
#include <random>
#include <vector>

namespace kestrin::testing_support {

// A vector of length 1 in a direction drawn evenly from all: normally
// distributed components, scaled.
std::vector<double> random_unit_vector(std::size_t dimension, std::mt19937_64& random);

}  // namespace kestrin::testing_support
