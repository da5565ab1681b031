// Finding every group of near-duplicates at catalogue scale:
// `duplicates_bench [clips]` (default 100,000).
//
// The keys are made as the analysis leaves them for a library where a third
// of the clips have other versions: families of two to five versions of one
// shot (each still within a few bits of the master's, some mirrored, some
// trimmed so that only three or four stills show the same moments), among
// single clips. Times the banded grouping (median of five runs) and the
// all-pairs way, which at full size is timed on a tenth of the clips and
// scaled by the square of the ratio, and checks both find the same groups
// where both run.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "catalog/search/duplicate_groups.hpp"

namespace {

using namespace kestrin;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class Library {
 public:
  explicit Library(unsigned seed) : random_(seed) {}

  std::vector<catalog::StillKey> make(std::size_t size) {
    std::vector<catalog::StillKey> keys;
    while (keys.size() < size) {
      const catalog::StillKey master = footage();
      keys.push_back(master);
      if (random_() % 6 != 0) continue;  // most clips stand alone
      const int versions = 1 + static_cast<int>(random_() % 4);
      for (int version = 0; version < versions && keys.size() < size; ++version) {
        catalog::StillKey copy = master;
        for (auto* half : {&copy.hashes.direct, &copy.hashes.mirrored})
          for (auto& hash : *half) hash = flipped(hash, static_cast<int>(random_() % 7));
        if (version == 1) std::swap(copy.hashes.direct, copy.hashes.mirrored);
        if (version == 2) {  // trimmed: two stills at other moments
          for (int still : {0, 4}) copy.hashes.direct[static_cast<std::size_t>(still)] = random_();
          copy.duration *= 0.85f;
        }
        keys.push_back(copy);
      }
    }
    std::shuffle(keys.begin(), keys.end(), random_);
    return keys;
  }

 private:
  catalog::StillKey footage() {
    catalog::StillKey key;
    for (auto* half : {&key.hashes.direct, &key.hashes.mirrored})
      for (auto& hash : *half) hash = balanced();
    key.hashes.present = 0b11111;
    key.duration = static_cast<float>(3 + random_() % 60);
    key.aspect = random_() % 5 == 0 ? 4.0f / 3 : 16.0f / 9;
    return key;
  }
  // A perceptual hash has as many ones as zeros (each bit is a coefficient
  // against the median).
  std::uint64_t balanced() {
    std::uint64_t hash = 0;
    while (std::popcount(hash) < 32) hash |= std::uint64_t(1) << (random_() % 64);
    return hash;
  }
  std::uint64_t flipped(std::uint64_t hash, int bits) {
    std::uint64_t mask = 0;
    while (std::popcount(mask) < bits) mask |= std::uint64_t(1) << (random_() % 64);
    return hash ^ mask;
  }
  std::mt19937_64 random_;
};

std::size_t pairs_in(const std::vector<std::vector<std::uint32_t>>& groups) {
  std::size_t pairs = 0;
  for (const auto& group : groups) pairs += group.size() * (group.size() - 1) / 2;
  return pairs;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = argc > 1 ? std::stoul(argv[1]) : 100000;
  Library library(20261221);
  const auto keys = library.make(size);
  std::printf("%zu clips, %zu bytes of key each\n", keys.size(), sizeof(catalog::StillKey));

  std::vector<double> times;
  std::vector<std::vector<std::uint32_t>> banded;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    banded = catalog::duplicate_groups(keys);
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  std::printf("banded: %.3f s (median of 5; fastest %.3f s), %zu groups, %zu pairs in them\n", times[2], times[0],
              banded.size(), pairs_in(banded));

  const std::size_t sample = size > 20000 ? size / 10 : size;
  const std::vector<catalog::StillKey> part(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(sample));
  auto start = Clock::now();
  const auto every = catalog::duplicate_groups_all_pairs(part);
  const double all_pairs = seconds_since(start);
  const double scale = static_cast<double>(size) / static_cast<double>(sample);
  start = Clock::now();
  const auto banded_part = catalog::duplicate_groups(part);
  const double banded_part_time = seconds_since(start);
  std::printf("all pairs on %zu clips: %.3f s (banded %.3f s, same groups: %s)\n", sample, all_pairs,
              banded_part_time, every == banded_part ? "yes" : "NO");
  if (sample != size) std::printf("all pairs on %zu clips, scaled: %.1f s\n", size, all_pairs * scale * scale);
  return every == banded_part ? 0 : 1;
}
