/*
 * Decides whether two clips show the same footage from the hashes of their stills. same_footage
 * first turns away clips with too few stills, or with known durations or aspects too far apart,
 * and only then has paired_stills compare hashes, as they are and, if that falls short, with the
 * first clip mirrored.
 */
#include "catalog/search/still_key.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrin::catalog {

int paired_stills(const StillKey& a, const StillKey& b, bool mirrored, int still_distance) {
  struct Pair {
    int distance;
    int left, right;
  };
  std::array<Pair, media::FRAME_COUNT * media::FRAME_COUNT> pairs{};
  std::size_t count = 0;
  const auto& left_hashes = mirrored ? a.hashes.mirrored : a.hashes.direct;
  for (int i = 0; i < media::FRAME_COUNT; ++i) {
    if (!a.hashes.has(i)) continue;
    for (int j = 0; j < media::FRAME_COUNT; ++j) {
      if (!b.hashes.has(j)) continue;
      const int distance =
          media::hamming_distance(left_hashes[static_cast<std::size_t>(i)], b.hashes.direct[static_cast<std::size_t>(j)]);
      if (distance <= still_distance) pairs[count++] = {distance, i, j};
    }
  }
  // Only the first `count` entries are filled: sorting the zeroed rest as well would bring false
  // pairs of distance 0 to the front.
  std::sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(count),
            [](const Pair& x, const Pair& y) { return x.distance < y.distance; });
  // One bit per still, so FRAME_COUNT must not exceed the bits of an unsigned.
  unsigned left_used = 0, right_used = 0;
  int paired = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const Pair& pair = pairs[k];
    if ((left_used >> pair.left) & 1 || (right_used >> pair.right) & 1) continue;
    left_used |= 1u << pair.left;
    right_used |= 1u << pair.right;
    ++paired;
  }
  return paired;
}

bool same_footage(const StillKey& a, const StillKey& b, const FootageRule& rule) {
  if (a.hashes.count() < rule.paired_stills || b.hashes.count() < rule.paired_stills) return false;
  // At the default ratio of 0.75, 60 s against 48 s goes on (48 is not below 45), 60 s against 44
  // s does not.
  if (a.duration > 0 && b.duration > 0 &&
      std::min(a.duration, b.duration) < rule.duration_ratio * std::max(a.duration, b.duration))
    return false;
  if (a.aspect > 0 && b.aspect > 0 &&
      std::fabs(a.aspect - b.aspect) > rule.aspect_difference * std::max(a.aspect, b.aspect))
    return false;
  return paired_stills(a, b, false, rule.still_distance) >= rule.paired_stills ||
         paired_stills(a, b, true, rule.still_distance) >= rule.paired_stills;
}

}  // namespace kestrin::catalog
