#pragma once
// A clip's quantized vector as the rows of `clip_vectors` keep it, so that the
// index can be built without reading the embedding's text.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/search/quantized_vector.hpp"

namespace kestrin::catalog {

// The form of the kept bytes and of what quantize() makes of a vector:
// raised whenever either changes, so that rows of an earlier form are
// ignored (and replaced) instead of read.
inline constexpr int KEPT_VECTOR_FORM = 1;

// The scalars (six little-endian float32), then level1, then level2.
inline constexpr std::size_t KEPT_VECTOR_HEADER = 24;

std::vector<std::uint8_t> encode_kept_vector(const QuantizedVector& vector);
// Nothing for bytes of another length than the form's.
std::optional<QuantizedVector> decode_kept_vector(std::string_view bytes);

}  // namespace kestrin::catalog
