#pragma once
// Groups of clips that are the same footage, found without comparing every
// pair: each still's hash is split into four bands of 16 bits, and only
// clips that share a band value with one of a clip's stills (its own or
// mirrored, exactly or differing in one bit) are compared by the rule. Two
// stills within 7 bits always meet so in some band: with the rule's
// threshold at most that, the groups are exactly those of comparing every
// pair.
#include <cstdint>
#include <span>
#include <vector>

#include "catalog/search/still_key.hpp"

namespace kestrin::catalog {

// Groups of two or more members (indices into `keys`), each in ascending
// order, the groups ordered by their first member. A clip is in one group
// at most: groups are the connected parts of the "same footage" relation.
// `threads` 0: one per core.
std::vector<std::vector<std::uint32_t>> duplicate_groups(std::span<const StillKey> keys, const FootageRule& rule = {},
                                                         std::size_t threads = 0);

// The same by comparing every pair: the reference the banded form is
// measured against.
std::vector<std::vector<std::uint32_t>> duplicate_groups_all_pairs(std::span<const StillKey> keys,
                                                                   const FootageRule& rule = {});

}  // namespace kestrin::catalog
