#pragma once
// Embeddings: vectors of Euclidean length 1, compared by dot product.
#include <vector>

namespace kestrin::local_ai {

using Embedding = std::vector<double>;

// Every component divided by the Euclidean norm, order kept. Fails with
// InvalidInput "Invalid search embedding" for an empty or all-zero vector and
// for any component that is NaN or infinite.
Embedding normalize(const std::vector<double>& vector);

// The dot product (the cosine similarity of two embeddings); 0 when the
// lengths differ.
double similarity(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace kestrin::local_ai
