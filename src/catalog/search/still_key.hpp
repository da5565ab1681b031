#pragma once
// What the search index keeps of a clip to tell whether two clips are the
// same footage: the hashes of its stills, its duration and its picture's
// aspect (see same_footage). 96 bytes a clip.
#include <cstdint>

#include "media/still_hash.hpp"

namespace kestrin::catalog {

struct StillKey {
  media::StillHashes hashes;
  float duration = 0;  // seconds; 0 when unknown
  float aspect = 0;    // width / height; 0 when unknown
};

// The rule, with the thresholds measured on a generated corpus (see the
// duplicates section of bench/README.md).
struct FootageRule {
  // Two stills show the same picture at this Hamming distance or less.
  int still_distance = 6;
  // Stills that must pair off one to one (the same still never counts twice).
  int paired_stills = 3;
  // The shorter duration over the longer: a copy trimmed by up to 20 %
  // keeps 0.8.
  double duration_ratio = 0.75;
  // The difference of the aspects relative to the larger.
  double aspect_difference = 0.03;
};

// The number of stills of `a` that pair off one to one with stills of `b`
// at `still_distance` or less; with `mirrored`, a's mirrored hashes against
// b's own. Pairs are taken closest first.
int paired_stills(const StillKey& a, const StillKey& b, bool mirrored, int still_distance);

// Two clips are the same footage when enough of their stills pair off as
// they are or mirrored (compared as sets, not by position, so a trimmed copy
// whose stills fall at other moments still pairs), with durations and
// aspects that agree where both are known.
bool same_footage(const StillKey& a, const StillKey& b, const FootageRule& rule = {});

}  // namespace kestrin::catalog
