#pragma once
// The stand-in's made-up but deterministic answers: the same input always
// gives the same output, and different input gives different output.
#include <string>
#include <vector>

#include "core/json.hpp"

namespace kestrin::stand_in {

// The dimension of the embedding model the stand-in plays.
inline constexpr size_t EMBEDDING_DIMENSION = 768;

// A clip description (title, description, keywords, shot_type) whose words
// are picked by hashing the decoded bytes of the frames.
Json describe_frames(const std::vector<std::string>& frames);

// The sum of one pseudo-random unit vector per word of the text (lower-cased,
// split at everything but letters, digits and "_"), scaled to length 1: texts
// that share words point in similar directions. With fewer `dimensions` than
// the model has, its first ones scaled to length 1 again, as a model trained
// for shortened embeddings answers.
std::vector<double> embedding_of(const std::string& text, size_t dimensions = EMBEDDING_DIMENSION);

}  // namespace kestrin::stand_in
