#include "catalog/search/duplicate_groups.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <numeric>
#include <thread>
#include <utility>

namespace kestrin::catalog {
namespace {

constexpr int BANDS = 4;
constexpr int BAND_BITS = 16;
constexpr std::size_t BAND_VALUES = std::size_t(1) << BAND_BITS;
// Probing every band value within one bit of the query's: with four bands,
// two hashes within 7 bits of each other always meet in some band.
constexpr int PROBE_RADIUS = 1;

std::uint32_t band_of(std::uint64_t hash, int band) {
  return static_cast<std::uint32_t>((hash >> (band * BAND_BITS)) & (BAND_VALUES - 1));
}

// For each band, the clips whose stills (as they are) have each band value,
// as one array of clip numbers sorted by value with an offset per value.
class BandIndex {
 public:
  explicit BandIndex(std::span<const StillKey> keys) {
    for (int band = 0; band < BANDS; ++band) {
      auto& offsets = offsets_[static_cast<std::size_t>(band)];
      auto& clips = clips_[static_cast<std::size_t>(band)];
      offsets.assign(BAND_VALUES + 1, 0);
      for (const StillKey& key : keys)
        for (int still = 0; still < media::FRAME_COUNT; ++still)
          if (key.hashes.has(still)) ++offsets[band_of(key.hashes.direct[static_cast<std::size_t>(still)], band) + 1];
      std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
      clips.resize(offsets.back());
      std::vector<std::uint32_t> next(offsets.begin(), offsets.end() - 1);
      for (std::uint32_t clip = 0; clip < keys.size(); ++clip) {
        const StillKey& key = keys[clip];
        for (int still = 0; still < media::FRAME_COUNT; ++still)
          if (key.hashes.has(still))
            clips[next[band_of(key.hashes.direct[static_cast<std::size_t>(still)], band)]++] = clip;
      }
    }
  }

  std::span<const std::uint32_t> clips(int band, std::uint32_t value) const {
    const auto& offsets = offsets_[static_cast<std::size_t>(band)];
    const auto& clips = clips_[static_cast<std::size_t>(band)];
    return {clips.data() + offsets[value], clips.data() + offsets[value + 1]};
  }

 private:
  std::array<std::vector<std::uint32_t>, BANDS> offsets_;
  std::array<std::vector<std::uint32_t>, BANDS> clips_;
};

class UnionFind {
 public:
  explicit UnionFind(std::size_t size) : parent_(size) { std::iota(parent_.begin(), parent_.end(), 0u); }
  std::uint32_t root(std::uint32_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  void join(std::uint32_t a, std::uint32_t b) {
    a = root(a);
    b = root(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::uint32_t> parent_;
};

std::vector<std::vector<std::uint32_t>> groups_of(UnionFind& sets, std::size_t size) {
  // Each root is its set's smallest member, so groups come out ordered by
  // their first member.
  std::vector<std::vector<std::uint32_t>> by_root(size);
  for (std::uint32_t clip = 0; clip < size; ++clip) by_root[sets.root(clip)].push_back(clip);
  std::vector<std::vector<std::uint32_t>> groups;
  for (auto& members : by_root)
    if (members.size() > 1) groups.push_back(std::move(members));
  return groups;
}

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// What one thread keeps while it looks for the pairs of its clips: for each
// other clip, the last clip that met it and how often.
struct Meetings {
  explicit Meetings(std::size_t size) : clip(size, 0), hits(size, 0) {}
  std::vector<std::uint32_t> clip;  // clip + 1 of the last meeting; 0: none yet
  std::vector<std::uint8_t> hits;
};

// The matching pairs (clip, other) with other > clip for clips [begin, end).
// Two clips the rule can pair have `paired_stills` pairs of stills, and each
// such pair within reach of the probes shares a band value: so only others
// met that often are worth comparing, which spares reading the keys of the
// many that share one band value by chance.
void match_range(std::span<const StillKey> keys, const BandIndex& index, const FootageRule& rule,
                 std::uint32_t begin, std::uint32_t end, Meetings& meetings, Edges& edges) {
  const auto needed = static_cast<std::uint8_t>(std::clamp(rule.paired_stills, 1, 255));
  for (std::uint32_t clip = begin; clip < end; ++clip) {
    const StillKey& key = keys[clip];
    if (key.hashes.count() < rule.paired_stills) continue;
    auto visit = [&](std::span<const std::uint32_t> others) {
      for (std::uint32_t other : others) {
        if (other <= clip) continue;
        if (meetings.clip[other] != clip + 1) {
          meetings.clip[other] = clip + 1;
          meetings.hits[other] = 0;
        }
        // Compared once, when the count reaches what is needed.
        if (meetings.hits[other] == needed || ++meetings.hits[other] != needed) continue;
        if (same_footage(key, keys[other], rule)) edges.emplace_back(clip, other);
      }
    };
    for (int still = 0; still < media::FRAME_COUNT; ++still) {
      if (!key.hashes.has(still)) continue;
      for (std::uint64_t hash : {key.hashes.direct[static_cast<std::size_t>(still)],
                                 key.hashes.mirrored[static_cast<std::size_t>(still)]})
        for (int band = 0; band < BANDS; ++band) {
          const std::uint32_t value = band_of(hash, band);
          visit(index.clips(band, value));
          if constexpr (PROBE_RADIUS >= 1)
            for (int bit = 0; bit < BAND_BITS; ++bit) visit(index.clips(band, value ^ (1u << bit)));
        }
    }
  }
}

}  // namespace

std::vector<std::vector<std::uint32_t>> duplicate_groups(std::span<const StillKey> keys, const FootageRule& rule,
                                                         std::size_t threads) {
  const BandIndex index(keys);
  const auto size = static_cast<std::uint32_t>(keys.size());
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::clamp<std::size_t>(size / 2048, 1, threads);
  std::vector<Edges> edges(threads);
  std::vector<std::exception_ptr> failures(threads);
  {
    std::vector<std::jthread> workers;
    for (std::size_t share = 0; share < threads; ++share)
      workers.emplace_back([&, share] {
        try {
          // Earlier clips meet more candidates (only later ones count), so
          // the shares interleave in blocks rather than split in halves.
          constexpr std::uint32_t BLOCK = 256;
          Meetings meetings(keys.size());
          for (std::uint32_t start = static_cast<std::uint32_t>(share) * BLOCK; start < size;
               start += static_cast<std::uint32_t>(threads) * BLOCK)
            match_range(keys, index, rule, start, std::min(size, start + BLOCK), meetings, edges[share]);
        } catch (...) {
          failures[share] = std::current_exception();
        }
      });
  }
  for (auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
  UnionFind sets(keys.size());
  for (const Edges& share : edges)
    for (auto [a, b] : share) sets.join(a, b);
  return groups_of(sets, keys.size());
}

std::vector<std::vector<std::uint32_t>> duplicate_groups_all_pairs(std::span<const StillKey> keys,
                                                                   const FootageRule& rule) {
  UnionFind sets(keys.size());
  for (std::uint32_t a = 0; a < keys.size(); ++a)
    for (std::uint32_t b = a + 1; b < keys.size(); ++b)
      if (same_footage(keys[a], keys[b], rule)) sets.join(a, b);
  return groups_of(sets, keys.size());
}

}  // namespace kestrin::catalog
