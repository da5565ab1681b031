// The rule that tells two clips are the same footage, and the grouping by
// banded hashes, which must find exactly the groups that comparing every
// pair finds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

#include "catalog/search/duplicate_groups.hpp"

namespace kestrin::catalog {
namespace {

using Groups = std::vector<std::vector<std::uint32_t>>;
using ::testing::ElementsAre;

class Keys {
 public:
  explicit Keys(unsigned seed) : random_(seed) {}

  StillKey footage(float duration = 10, float aspect = 16.0f / 9) {
    StillKey key;
    for (int still = 0; still < media::FRAME_COUNT; ++still) {
      key.hashes.direct[static_cast<std::size_t>(still)] = random_();
      key.hashes.mirrored[static_cast<std::size_t>(still)] = random_();
    }
    key.hashes.present = 0b11111;
    key.duration = duration;
    key.aspect = aspect;
    return key;
  }
  // A re-encode: `bits` bits of every hash flipped.
  StillKey reencoded(StillKey key, int bits) {
    for (auto* half : {&key.hashes.direct, &key.hashes.mirrored})
      for (auto& hash : *half) hash = flipped(hash, bits);
    return key;
  }
  // Stills taken at other moments: only `kept` of them show what the
  // original's show, in other positions.
  StillKey trimmed(const StillKey& key, int kept, float duration) {
    StillKey copy = footage(duration, key.aspect);
    for (int i = 0; i < kept; ++i) {
      const auto from = static_cast<std::size_t>((i + 1) % 5), to = static_cast<std::size_t>((i * 2 + 3) % 5);
      copy.hashes.direct[to] = flipped(key.hashes.direct[from], 2);
      copy.hashes.mirrored[to] = flipped(key.hashes.mirrored[from], 2);
    }
    return copy;
  }
  std::uint64_t flipped(std::uint64_t hash, int bits) {
    std::uint64_t mask = 0;
    while (std::popcount(mask) < bits) mask |= std::uint64_t(1) << (random_() % 64);
    return hash ^ mask;
  }
  std::mt19937_64& random() { return random_; }

 private:
  std::mt19937_64 random_;
};

StillKey mirrored(StillKey key) {
  std::swap(key.hashes.direct, key.hashes.mirrored);
  return key;
}

TEST(SameFootage, TheRuleAcceptsCopiesAndRefusesOtherFootage) {
  Keys keys(1);
  const StillKey master = keys.footage();
  StillKey two_stills = master;
  two_stills.hashes.present = 0b00101;
  StillKey unknown = keys.reencoded(master, 2);
  unknown.duration = 0;
  unknown.aspect = 0;
  // A static shot: every still of `still_life` looks like one still of `master`.
  StillKey still_life = keys.footage();
  for (auto& hash : still_life.hashes.direct) hash = keys.flipped(master.hashes.direct[0], 1);

  struct Case {
    const char* what;
    StillKey other;
    bool same;
  };
  const Case cases[] = {
      {"re-encoded", keys.reencoded(master, 4), true},
      {"re-encoded harder than the threshold", keys.reencoded(master, 14), false},
      {"mirrored", keys.reencoded(mirrored(master), 3), true},
      {"trimmed, three stills in common", keys.trimmed(master, 3, 8.2f), true},
      {"trimmed, two stills in common", keys.trimmed(master, 2, 8.2f), false},
      {"a quarter shorter", keys.trimmed(master, 5, 7.6f), true},
      {"less than three quarters as long", keys.trimmed(master, 5, 7.4f), false},
      {"another aspect", [&] {
         StillKey key = keys.reencoded(master, 1);
         key.aspect = 4.0f / 3;
         return key;
       }(),
       false},
      {"duration and aspect unknown", unknown, true},
      {"other footage", keys.footage(), false},
      {"two stills with detail only", two_stills, false},
      {"one still that resembles several", still_life, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_footage(master, c.other), c.same) << c.what;
    EXPECT_EQ(same_footage(c.other, master), c.same) << c.what << ", the other way";
  }
}

TEST(DuplicateGroups, GroupsAreConnectedPartsInTheOrderOfTheirFirstClip) {
  Keys keys(2);
  const StillKey a = keys.footage(), b = keys.footage(20);
  // c0 and c2 do not match each other but both match c1: one group.
  const StillKey c0 = keys.footage(30);
  StillKey c1 = c0, c2 = c0;
  c1.hashes.direct[3] = keys.random()();
  c1.hashes.direct[4] = keys.random()();
  c2.hashes.direct = {c0.hashes.direct[0], c0.hashes.direct[1], c1.hashes.direct[3], c1.hashes.direct[4],
                      keys.random()()};
  ASSERT_TRUE(same_footage(c0, c1));
  ASSERT_TRUE(same_footage(c1, c2));
  ASSERT_FALSE(same_footage(c0, c2));
  const std::vector<StillKey> list = {keys.footage(), a,         c1, keys.reencoded(a, 3), b,
                                      c0,             mirrored(a), c2, keys.trimmed(b, 4, 18)};
  const Groups expected = {{1, 3, 6}, {2, 5, 7}, {4, 8}};
  EXPECT_EQ(duplicate_groups(list), expected);
  EXPECT_EQ(duplicate_groups_all_pairs(list), expected);
  EXPECT_THAT(duplicate_groups({}), ElementsAre());
}

TEST(DuplicateGroups, TheBandedSearchFindsWhatComparingEveryPairFinds) {
  // Families of one to six versions, each within three bits of its master
  // per still (so within six of each other), among single clips; over
  // several threads and one.
  Keys keys(3);
  std::vector<StillKey> list;
  while (list.size() < 3000) {
    const StillKey master = keys.footage(static_cast<float>(5 + keys.random()() % 20));
    const int versions = 1 + static_cast<int>(keys.random()() % 6);
    for (int version = 0; version < versions; ++version) {
      StillKey copy = keys.reencoded(master, static_cast<int>(keys.random()() % 4));
      if (version % 3 == 2) copy = mirrored(copy);
      list.push_back(copy);
    }
  }
  std::shuffle(list.begin(), list.end(), keys.random());
  const Groups reference = duplicate_groups_all_pairs(list);
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(duplicate_groups(list, {}, 1), reference);
  EXPECT_EQ(duplicate_groups(list, {}, 7), reference);
}

}  // namespace
}  // namespace kestrin::catalog
