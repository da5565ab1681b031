/*
 * Lays a quantized vector out as one flat run of bytes and reads it back. Both directions walk the
 * six scalars in the same order and then the two level arrays, so a change of order must be made
 * in both. The component count is not written; the decoder works it out from the total size.
 */
#include "catalog/search/kept_vector.hpp"

#include <bit>
#include <cstring>

namespace kestrin::catalog {
namespace {

void put_float(std::vector<std::uint8_t>& bytes, float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  // The lowest byte goes first on any host: 1.0f, whose bits are 0x3F800000, becomes 00 00 80 3F.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xFF));
}

float get_float(const char* bytes) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= std::uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return std::bit_cast<float>(bits);
}

}  // namespace

std::vector<std::uint8_t> encode_kept_vector(const QuantizedVector& vector) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(KEPT_VECTOR_HEADER + vector.level1.size() + vector.level2.size());
  const VectorScalars& s = vector.scalars;
  for (float value : {s.scale1, s.scale2, s.level1_norm, s.rest1_norm, s.rest2_norm, s.norm}) put_float(bytes, value);
  for (std::int8_t level : vector.level1) bytes.push_back(static_cast<std::uint8_t>(level));
  for (std::int8_t level : vector.level2) bytes.push_back(static_cast<std::uint8_t>(level));
  return bytes;
}

std::optional<QuantizedVector> decode_kept_vector(std::string_view bytes) {
  // For 768 components, 24 + 2·768 = 1560 bytes, and (1560 − 24) / 2 gives 768 back. A bare header
  // and an odd remainder are refused.
  if (bytes.size() <= KEPT_VECTOR_HEADER || (bytes.size() - KEPT_VECTOR_HEADER) % 2 != 0) return std::nullopt;
  const std::size_t n = (bytes.size() - KEPT_VECTOR_HEADER) / 2;
  if (n > MAX_QUANTIZED_DIMENSION) return std::nullopt;
  QuantizedVector vector;
  VectorScalars& s = vector.scalars;
  float* scalars[] = {&s.scale1, &s.scale2, &s.level1_norm, &s.rest1_norm, &s.rest2_norm, &s.norm};
  for (std::size_t i = 0; i < 6; ++i) *scalars[i] = get_float(bytes.data() + 4 * i);
  vector.level1.resize(n);
  vector.level2.resize(n);
  std::memcpy(vector.level1.data(), bytes.data() + KEPT_VECTOR_HEADER, n);
  std::memcpy(vector.level2.data(), bytes.data() + KEPT_VECTOR_HEADER + n, n);
  return vector;
}

}  // namespace kestrin::catalog
