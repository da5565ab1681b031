#pragma once
// The page of a ranked search from scores known only as intervals: which
// clips rank from `offset` to `offset + page_size`, and in which order, made
// certain by narrowing the intervals of just the clips whose order is in
// doubt. The outcome equals ranking the exact scores (highest first, the
// lower position first among equal ones) and slicing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "catalog/search/quantized_vector.hpp"

namespace kestrin::catalog {

struct Candidate {
  static constexpr std::uint8_t EXACT = 3;

  std::uint32_t slot = 0;
  std::uint32_t position = 0;  // in browse order
  double bonus = 0;            // 0.12 × the lexical score
  Interval semantic;           // holds the semantic score; a single value once exact
  std::uint8_t level = EXACT;  // how the interval was found: 1 and 2 can be narrowed

  bool exact() const { return level == EXACT; }
  // The score is semantic + bonus; adding is monotonic, so the interval of
  // the sum holds the sum of the exact value.
  double score_low() const { return semantic.low + bonus; }
  double score_high() const { return semantic.high + bonus; }
};

// Narrows a candidate by one level (to EXACT at the last).
using Refine = std::function<void(Candidate&)>;

// The included candidates a search reads one by one, keeping only those that
// can still be among the first `wanted`.
class CandidatePool {
 public:
  explicit CandidatePool(std::size_t wanted)
      : wanted_(wanted), prune_at_(wanted > (SIZE_MAX - 1024) / 2 ? SIZE_MAX : 2 * wanted + 1024) {}

  void offer(const Candidate& candidate);
  std::vector<Candidate>& candidates() { return candidates_; }

 private:
  void prune();
  // Certain to rank below `wanted_` others in the pool.
  bool dominated(const Candidate& candidate) const;

  std::size_t wanted_;
  std::size_t prune_at_;
  std::vector<Candidate> candidates_;
  // Once `wanted_` candidates score at least this, any candidate scoring
  // below it cannot be among the first `wanted_`.
  double floor_ = -std::numeric_limits<double>::infinity();
  bool floor_set_ = false;
  // Among the first `wanted_`, the last position of those whose lower bound
  // is the floor.
  std::uint32_t floor_position_ = 0;
};

// The candidates ranked `offset` to `offset + page_size` (fewer at the end),
// in order. `included` is the number of included clips, of which `pool`
// holds every one that can rank before offset + page_size.
std::vector<Candidate> certain_page(std::vector<Candidate>& pool, std::size_t included, std::uint64_t offset,
                                    std::uint64_t page_size, const Refine& refine);

}  // namespace kestrin::catalog
