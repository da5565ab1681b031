// Why the page is certain. Let τ_high be the (offset+1)-th highest upper
// bound in the pool and τ_low its (wanted)-th highest lower bound, wanted
// being offset + page_size or the number included when that is smaller. At
// most `offset` clips have an upper bound above τ_high, so the set A of clips
// whose lower bound is above τ_high ranks wholly before the page; at least
// `wanted` clips have a lower bound from τ_low up, so every clip of the page
// is in M, the clips whose intervals meet [τ_low, τ_high]. When no inexact
// interval in M reaches past τ_high or below τ_low or meets another interval
// of M, all of A ranks before all of M, all of M before everything else, and
// the order within M is the order of its intervals (exact ties by position):
// the page is M's, from offset − |A|.
// Otherwise the offending intervals are narrowed and the bounds taken again
// from the narrower intervals; this ends, since a candidate can be narrowed
// only until its score is exact. A clip the pool dropped has `wanted` others
// certainly above it, so it neither joins the page nor ranks before a clip
// of it.
#include "catalog/search/ranking.hpp"

#include <algorithm>
#include <limits>

namespace kestrin::catalog {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// The k-th (from 0) largest of the values.
double kth_largest(std::vector<double> values, std::size_t k) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end(), std::greater<>());
  return values[k];
}

}  // namespace

void CandidatePool::offer(const Candidate& candidate) {
  if (floor_set_ && dominated(candidate)) return;
  candidates_.push_back(candidate);
  if (candidates_.size() >= prune_at_) prune();
}

bool CandidatePool::dominated(const Candidate& candidate) const {
  return candidate.score_high() < floor_ || (candidate.score_high() == floor_ && candidate.position > floor_position_);
}

void CandidatePool::prune() {
  std::vector<double> lows;
  lows.reserve(candidates_.size());
  for (const auto& candidate : candidates_) lows.push_back(candidate.score_low());
  floor_ = kth_largest(std::move(lows), wanted_ - 1);
  floor_set_ = true;
  // The first `wanted_` by lower bound, equal ones by position: those at
  // the floor itself reach up to floor_position_, and a clip that can score
  // no more than the floor and comes after it ranks below all of them.
  std::size_t above = 0;
  std::vector<std::uint32_t> at_floor;
  for (const auto& candidate : candidates_) {
    if (candidate.score_low() > floor_)
      ++above;
    else if (candidate.score_low() == floor_)
      at_floor.push_back(candidate.position);
  }
  const std::size_t needed = wanted_ - above;  // at least 1, at most at_floor.size()
  std::nth_element(at_floor.begin(), at_floor.begin() + static_cast<std::ptrdiff_t>(needed - 1), at_floor.end());
  floor_position_ = at_floor[needed - 1];
  std::erase_if(candidates_, [&](const Candidate& candidate) { return dominated(candidate); });
  // Candidates whose intervals all reach the floor cannot be dropped: prune
  // again only once as many more have come, so that offers stay cheap.
  if (candidates_.size() * 2 > prune_at_) prune_at_ = candidates_.size() > SIZE_MAX / 4 ? SIZE_MAX : 2 * candidates_.size();
}

std::vector<Candidate> certain_page(std::vector<Candidate>& pool, std::size_t included, std::uint64_t offset,
                                    std::uint64_t page_size, const Refine& refine) {
  if (offset >= included) return {};
  // offset < included, so neither sum can overflow.
  const std::size_t wanted = static_cast<std::size_t>(offset + std::min<std::uint64_t>(page_size, included - offset));
  std::vector<std::size_t> middle;  // indices into pool
  std::size_t above = 0;
  while (true) {
    std::vector<double> highs, lows;
    highs.reserve(pool.size());
    lows.reserve(pool.size());
    for (const auto& candidate : pool) {
      highs.push_back(candidate.score_high());
      lows.push_back(candidate.score_low());
    }
    const double tau_high = kth_largest(std::move(highs), static_cast<std::size_t>(offset));
    const double tau_low = kth_largest(std::move(lows), wanted - 1);
    middle.clear();
    above = 0;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      if (pool[i].score_low() > tau_high)
        ++above;
      else if (pool[i].score_high() >= tau_low)
        middle.push_back(i);
    }

    // Inexact intervals that reach outside the bounds or meet another one.
    std::vector<bool> doubtful(pool.size(), false);
    std::sort(middle.begin(), middle.end(),
              [&](std::size_t a, std::size_t b) { return pool[a].score_low() < pool[b].score_low(); });
    double highest_before = -INFINITE;
    for (std::size_t k = 0; k < middle.size(); ++k) {
      const Candidate& candidate = pool[middle[k]];
      bool meets = candidate.score_low() <= highest_before ||
                   (k + 1 < middle.size() && pool[middle[k + 1]].score_low() <= candidate.score_high());
      bool outside = candidate.score_high() > tau_high || candidate.score_low() < tau_low;
      if (!candidate.exact() && (meets || outside)) doubtful[middle[k]] = true;
      highest_before = std::max(highest_before, candidate.score_high());
    }
    bool narrowed = false;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      if (!doubtful[i]) continue;
      refine(pool[i]);
      narrowed = true;
    }
    if (!narrowed) break;
  }

  std::sort(middle.begin(), middle.end(), [&](std::size_t a, std::size_t b) {
    if (pool[a].score_high() != pool[b].score_high()) return pool[a].score_high() > pool[b].score_high();
    return pool[a].position < pool[b].position;
  });
  std::vector<Candidate> page;
  for (std::size_t rank = offset - above; rank < wanted - above && rank < middle.size(); ++rank)
    page.push_back(pool[middle[rank]]);
  return page;
}

}  // namespace kestrin::catalog
