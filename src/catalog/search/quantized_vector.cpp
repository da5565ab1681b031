// Error analysis, for a stored vector v and the query x (all norms Euclidean):
//   similarity(x, v) is the dot product summed in double precision; it lies
//   within γ·‖x‖·‖v‖ of the exact dot product x·v, where γ = n·u/(1 − n·u)
//   for n components and u = 2⁻⁵³, whatever the order of the additions.
//   First estimate: x = c·p + e with p 16-bit integers, v = s1·q1 + r1, so
//   x·v = s1·c·(p·q1) + s1·(e·q1) + x·r1, where p·q1 is exact in 32-bit
//   integers and the other two terms are at most s1·‖e‖·‖q1‖ and ‖x‖·‖r1‖
//   (Cauchy–Schwarz).
//   Second estimate: v = w + r2 with w = s1·q1 + s2·q2, so x·v = x·w + x·r2,
//   with |x·r2| ≤ ‖x‖·‖r2‖ and x·w summed in double within γ·‖x‖·‖w‖.
//   Every norm is computed in double and enlarged by far more than its own
//   rounding, and every interval gets an absolute margin of 1e-12, which also
//   covers a vector read one unit in the last place away from the stored text.
#include "catalog/search/quantized_vector.hpp"

#include "catalog/search/dot_product.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrin::catalog {
namespace {

constexpr double UNIT_ROUNDOFF = std::numeric_limits<double>::epsilon() / 2;
constexpr double MARGIN = 1e-12;
constexpr double NORM_ENLARGEMENT = 1 + 1e-9;
constexpr int LEVEL_LIMIT = 127;

double gamma_for(std::size_t n) {
  double nu = static_cast<double>(n + 2) * UNIT_ROUNDOFF;
  return nu / (1 - nu);
}

template <class Values>
double norm_of(const Values& values) {
  double sum = 0;
  for (auto value : values) sum += static_cast<double>(value) * static_cast<double>(value);
  return std::sqrt(sum);
}

// The smallest float not below `value`.
float float_above(double value) {
  float rounded = static_cast<float>(value);
  if (static_cast<double>(rounded) < value) rounded = std::nextafter(rounded, std::numeric_limits<float>::infinity());
  return rounded;
}

float bounded_norm(double norm) { return float_above(norm * NORM_ENLARGEMENT + 1e-300); }

std::int8_t level_of(double value, double scale) {
  double steps = std::nearbyint(value / scale);
  return static_cast<std::int8_t>(std::clamp(steps, double(-LEVEL_LIMIT), double(LEVEL_LIMIT)));
}

}  // namespace

std::optional<QuantizedVector> quantize(const std::vector<double>& v) {
  const std::size_t n = v.size();
  if (n == 0 || n > MAX_QUANTIZED_DIMENSION) return std::nullopt;
  double norm = norm_of(v);
  if (!(norm >= 0.25 && norm <= 4)) return std::nullopt;

  QuantizedVector result;
  double largest = 0;
  for (double value : v) largest = std::max(largest, std::fabs(value));
  float scale1 = static_cast<float>(largest / LEVEL_LIMIT);
  result.level1.resize(n);
  std::vector<double> rest(n);
  double rest_largest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    result.level1[i] = level_of(v[i], scale1);
    rest[i] = v[i] - double(scale1) * result.level1[i];
    rest_largest = std::max(rest_largest, std::fabs(rest[i]));
  }
  float scale2 = static_cast<float>(rest_largest / LEVEL_LIMIT);
  result.level2.assign(n, 0);
  std::vector<double> rest2 = rest;
  if (scale2 > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      result.level2[i] = level_of(rest[i], scale2);
      rest2[i] = rest[i] - double(scale2) * result.level2[i];
    }
  }
  double rest1_norm = norm_of(rest);
  // Each rest component was rounded once when subtracted (relative u), and
  // rest2 inherits that rounding of rest besides its own.
  double rest1_bound = rest1_norm * (1 + 2 * UNIT_ROUNDOFF);
  double rest2_bound = norm_of(rest2) * (1 + 2 * UNIT_ROUNDOFF) + 2 * UNIT_ROUNDOFF * rest1_bound;
  result.scalars.scale1 = scale1;
  result.scalars.scale2 = scale2;
  result.scalars.level1_norm = bounded_norm(norm_of(result.level1));
  result.scalars.rest1_norm = bounded_norm(rest1_bound);
  result.scalars.rest2_norm = bounded_norm(rest2_bound);
  result.scalars.norm = bounded_norm(norm);
  return result;
}

QueryVector::QueryVector(std::vector<double> values) : values_(std::move(values)) {
  const std::size_t n = values_.size();
  // The integer dot product must stay inside 32 bits: n·limit·127 < 2³¹.
  double limit =
      std::min(32767.0, std::floor(2147483647.0 / (127.0 * static_cast<double>(std::max<std::size_t>(n, 1)))));
  double largest = 0;
  for (double value : values_) largest = std::max(largest, std::fabs(value));
  coarse_scale_ = largest > 0 && limit >= 1 ? largest / limit : 0;
  coarse_.assign(n, 0);
  std::vector<double> error(values_);
  if (coarse_scale_ > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      double steps = std::clamp(std::nearbyint(values_[i] / coarse_scale_), -limit, limit);
      coarse_[i] = static_cast<std::int16_t>(steps);
      error[i] = values_[i] - coarse_scale_ * steps;
    }
  }
  norm_ = norm_of(values_) * NORM_ENLARGEMENT;
  coarse_error_norm_ = norm_of(error) * NORM_ENLARGEMENT + 4 * UNIT_ROUNDOFF * norm_;
  rounding_ = gamma_for(n);
}

Interval QueryVector::first_estimate(std::span<const std::int8_t> level1, const VectorScalars& s) const {
  std::int32_t dot = integer_dot(coarse_.data(), level1.data(), level1.size());
  double estimate = double(s.scale1) * coarse_scale_ * double(dot);
  double bound = double(s.scale1) * coarse_error_norm_ * s.level1_norm + norm_ * s.rest1_norm +
                 rounding_ * norm_ * s.norm + 4 * UNIT_ROUNDOFF * std::fabs(estimate);
  bound = bound * NORM_ENLARGEMENT + MARGIN;
  return {estimate - bound, estimate + bound};
}

Interval QueryVector::second_estimate(std::span<const std::int8_t> level1, std::span<const std::int8_t> level2,
                                      const VectorScalars& s) const {
  const std::size_t n = level1.size();
  const double scale1 = s.scale1, scale2 = s.scale2;
  // Four partial sums: the bound holds for any order of the additions.
  double sums[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (std::size_t k = 0; k < 4; ++k) sums[k] += values_[i + k] * (scale1 * level1[i + k] + scale2 * level2[i + k]);
  for (; i < n; ++i) sums[0] += values_[i] * (scale1 * level1[i] + scale2 * level2[i]);
  double estimate = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  double approximation_norm = double(s.norm) + double(s.rest2_norm);
  double bound = norm_ * s.rest2_norm + rounding_ * norm_ * s.norm +
                 (UNIT_ROUNDOFF + 1.01 * rounding_) * norm_ * approximation_norm;
  bound = bound * NORM_ENLARGEMENT + MARGIN;
  return {estimate - bound, estimate + bound};
}

}  // namespace kestrin::catalog
