/*
 * Checks that a page of ranked results is the same whether scores are known exactly or only as
 * intervals that get narrower on demand. The fixture invents exact scores, hides them behind
 * intervals, and hands certain_page a callback that uncovers them one level at a time. The
 * reference result sorts the exact scores and cuts out the page. The tests compare the two for
 * random pools, for a pool that drops candidates early, and for intervals that need no narrowing
 * at all.
 */
#include "catalog/search/ranking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace kestrin::catalog {
namespace {

// Candidates whose exact scores the refinement uncovers step by step, against
// ranking the exact scores and slicing.
class RankingTest : public ::testing::Test {
 protected:
  // The fixed seed makes every run draw the same candidates, so a failing trial can be repeated.
  std::mt19937_64 random{11};
  std::map<std::uint32_t, double> exact;                      // by slot
  std::map<std::uint32_t, std::pair<double, double>> second;  // the narrower interval, by slot
  int refinements = 0;

  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }

  // `count` candidates with scores drawn from few values (ties) or near each
  // other (overlaps); wide intervals at level 1.
  std::vector<Candidate> candidates(std::size_t count, double spread) {
    std::vector<Candidate> made;
    exact.clear();
    second.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
      // About three in ten scores are rounded to eighths, which leaves nine possible values and so
      // many exact ties; the rest are spread over the range from 0 to `spread`.
      double score =
          std::bernoulli_distribution(0.3)(random) ? std::round(uniform(0, 1) * 8) / 8 : uniform(0, 1) * spread;
      exact[i] = score;
      Candidate candidate;
      candidate.slot = i;
      candidate.position = i;
      candidate.bonus = 0;
      if (std::bernoulli_distribution(0.2)(random)) {
        // About a fifth start with an interval of no width, as if their score were already known.
        candidate.semantic = {score, score};
      } else {
        candidate.level = 1;
        // Both ends are drawn separately, so the score lies somewhere inside and not in the
        // middle. The second interval is at most 2e-4 wide against 0.1 here.
        candidate.semantic = {score - uniform(0, 0.05), score + uniform(0, 0.05)};
        second[i] = {score - uniform(0, 1e-4), score + uniform(0, 1e-4)};
      }
      made.push_back(candidate);
    }
    // The order of arrival must not matter. Ties go by `position`, which was set before the
    // shuffle and equals the slot.
    std::shuffle(made.begin(), made.end(), random);
    return made;
  }

  // Each call narrows one candidate by one step, from level 1 to 2 and from there to exact. The
  // callback holds `this` and reads the maps of the latest candidates() call.
  Refine refine() {
    return [this](Candidate& candidate) {
      ++refinements;
      if (candidate.level == 1) {
        candidate.semantic = {second[candidate.slot].first, second[candidate.slot].second};
        candidate.level = 2;
      } else {
        candidate.semantic = {exact[candidate.slot], exact[candidate.slot]};
        candidate.level = Candidate::EXACT;
      }
    };
  }

  std::vector<std::uint32_t> expected(std::size_t count, std::uint64_t offset, std::uint64_t page_size) {
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
    // Higher scores come first and equal ones go by the lower slot; without that second rule ties
    // would have no definite order to compare with.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return exact[a] != exact[b] ? exact[a] > exact[b] : a < b; });
    std::vector<std::uint32_t> page;
    // An offset beyond the end gives an empty page, and a page across the end is cut short: 10
    // candidates, offset 8 and size 5 give ranks 8 and 9.
    for (std::uint64_t rank = offset; rank < std::min<std::uint64_t>(count, offset + page_size); ++rank)
      page.push_back(order[rank]);
    return page;
  }

  static std::vector<std::uint32_t> slots(const std::vector<Candidate>& page) {
    std::vector<std::uint32_t> found;
    for (const auto& candidate : page) found.push_back(candidate.slot);
    return found;
  }
};

TEST_F(RankingTest, PageEqualsSortingTheExactScores) {
  for (int trial = 0; trial < 300; ++trial) {
    std::size_t count = 1 + std::uniform_int_distribution<std::size_t>(0, 400)(random);
    // In every third trial the scores that are not rounded lie within 0.01, less than the usual
    // width of the intervals, so nearly all of them overlap and must be narrowed.
    double spread = trial % 3 == 0 ? 0.01 : 1;
    // Goes up to five past the count, so pages behind the last result are tried too.
    std::uint64_t offset = std::uniform_int_distribution<std::uint64_t>(0, count + 5)(random);
    std::uint64_t page_size = 1 + std::uniform_int_distribution<std::uint64_t>(0, 60)(random);
    auto pool = candidates(count, spread);
    auto page = certain_page(pool, count, offset, page_size, refine());
    ASSERT_EQ(slots(page), expected(count, offset, page_size))
        << "trial " << trial << " count " << count << " offset " << offset << " page " << page_size;
  }
}

TEST_F(RankingTest, PoolThatDropsHopelessCandidatesGivesTheSamePage) {
  for (int trial = 0; trial < 12; ++trial) {
    std::size_t count = 3000;
    std::uint64_t offset = std::uniform_int_distribution<std::uint64_t>(0, 40)(random);
    std::uint64_t page_size = 1 + std::uniform_int_distribution<std::uint64_t>(0, 20)(random);
    // The pool has to keep enough for all ranks up to the end of the page, not just for the page
    // itself.
    CandidatePool pool(offset + page_size);
    for (const auto& candidate : candidates(count, 1)) pool.offer(candidate);
    EXPECT_LT(pool.candidates().size(), count) << "nothing dropped";
    // The full count is passed although the pool now holds fewer candidates.
    auto page = certain_page(pool.candidates(), count, offset, page_size, refine());
    ASSERT_EQ(slots(page), expected(count, offset, page_size)) << "trial " << trial;
  }
}

TEST_F(RankingTest, SeparateIntervalsNeedNoNarrowing) {
  std::vector<Candidate> pool;
  for (std::uint32_t i = 0; i < 50; ++i) {
    Candidate candidate;
    candidate.slot = candidate.position = i;
    candidate.level = 1;
    // 37 and 50 have no common factor, so i * 37 % 50 takes each value from 0 to 49 once, out of
    // order: i = 1 gives 0.74. Scores are 0.02 apart and the intervals 0.002 wide, so none
    // overlap.
    double score = (i * 37 % 50) / 50.0;
    exact[i] = score;
    candidate.semantic = {score - 0.001, score + 0.001};
    pool.push_back(candidate);
  }
  auto page = certain_page(pool, 50, 10, 10, refine());
  EXPECT_EQ(slots(page), expected(50, 10, 10));
  EXPECT_EQ(refinements, 0);
}

}  // namespace
}  // namespace kestrin::catalog
