#pragma once
// Embeddings held compactly for search: two levels of 8-bit integers per
// component, with bounds that make every estimate of a similarity an interval
// certain to hold the value local_ai::similarity computes in double precision.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrin::catalog {

// A closed range of numbers.
struct Interval {
  double low = 0;
  double high = 0;
};

// v = scale1·level1 + scale2·level2 + rest. The norms are upper bounds.
struct VectorScalars {
  float scale1 = 0;
  float scale2 = 0;
  float level1_norm = 0;  // ‖level1‖
  float rest1_norm = 0;   // ‖v − scale1·level1‖
  float rest2_norm = 0;   // ‖rest‖
  float norm = 0;         // ‖v‖
};

struct QuantizedVector {
  VectorScalars scalars;
  std::vector<std::int8_t> level1;
  std::vector<std::int8_t> level2;
};

// Nothing for a vector the bounds are not made for: empty, longer than
// MAX_QUANTIZED_DIMENSION, or of a norm outside 1/4 to 4. Such vectors are
// compared exactly instead.
inline constexpr std::size_t MAX_QUANTIZED_DIMENSION = 65535;
std::optional<QuantizedVector> quantize(const std::vector<double>& vector);

// The query side: the vector, and a 16-bit copy for the first estimate.
class QueryVector {
 public:
  // A normalised embedding (local_ai::normalize).
  explicit QueryVector(std::vector<double> values);

  const std::vector<double>& values() const { return values_; }
  std::size_t dimension() const { return values_.size(); }

  // From the first level alone: wide (about ±0.01 for 768 components) and
  // cheap (integer arithmetic).
  Interval first_estimate(std::span<const std::int8_t> level1, const VectorScalars& scalars) const;
  // From both levels: narrow (about ±3e-5 for 768 components).
  Interval second_estimate(std::span<const std::int8_t> level1, std::span<const std::int8_t> level2,
                           const VectorScalars& scalars) const;

 private:
  std::vector<double> values_;
  std::vector<std::int16_t> coarse_;  // values ≈ coarse_scale_·coarse_
  double coarse_scale_ = 0;
  double coarse_error_norm_ = 0;  // ‖values − coarse_scale_·coarse_‖, bounded above
  double norm_ = 0;               // ‖values‖, bounded above
  double rounding_ = 0;           // relative bound of the rounding in a dot product of this length
};

}  // namespace kestrin::catalog
