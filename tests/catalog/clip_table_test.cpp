/*
 * Exercises the in-memory structures behind clip search, from the bottom up. The slot arena keeps
 * a run of values for each slot, the vocabulary gives shared ids to word texts, and the clip table
 * uses slots and word ids to hold clips in browse order. The tests force the moments when storage
 * is rearranged, namely packing, compaction and slot reuse, and then check that the contents still
 * read the same. Ids and slots may change at those moments, so the table tests identify clips by
 * rowid.
 */
#include "catalog/search/clip_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/search/slot_arena.hpp"
#include "catalog/search/token_vocabulary.hpp"

namespace kestrin::catalog {
namespace {

using ::testing::ElementsAre;

TEST(SlotArena, RunsKeepTheirValuesThroughMovesAndPacking) {
  SlotArena<int> arena;
  for (std::uint32_t slot = 0; slot < 3000; ++slot) {
    // Lengths run from 0 to 4, so empty runs are mixed in. Each value encodes its slot and
    // position, which reveals a run that was overwritten or copied to the wrong place.
    auto run = arena.assign(slot, slot % 5);
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<int>(slot * 10 + i);
  }
  // Other lengths move runs to the end and abandon their old places until
  // the array is packed.
  for (int round = 0; round < 4; ++round)
    for (std::uint32_t slot = 0; slot < 3000; slot += 2) {
      // A run must be filled again after each `assign`. The last round has round = 3, so slot 2
      // ends with (2 + 3) % 7 = 5 values, 23 to 27.
      auto run = arena.assign(slot, (slot + round) % 7);
      for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<int>(slot * 10 + i + round);
    }
  for (std::uint32_t slot = 1; slot < 3000; slot += 2) arena.clear(slot);
  for (std::uint32_t slot = 0; slot < 3000; ++slot) {
    auto run = arena.get(slot);
    // Odd slots were cleared; even ones must hold what the last round wrote.
    std::size_t length = slot % 2 ? 0 : (slot + 3) % 7;
    ASSERT_EQ(run.size(), length) << slot;
    for (std::size_t i = 0; i < run.size(); ++i) ASSERT_EQ(run[i], static_cast<int>(slot * 10 + i + 3)) << slot;
  }
  // A slot far beyond those assigned reads as empty rather than failing.
  EXPECT_TRUE(arena.get(99999).empty());
}

TEST(TokenVocabulary, FindsTokensContainingAWordAndCompactsUnusedOnes) {
  TokenVocabulary vocabulary;
  std::uint32_t sea = vocabulary.acquire("sea");
  std::uint32_t season = vocabulary.acquire("season");
  // Acquiring a known text returns the same id.
  EXPECT_EQ(vocabulary.acquire("sea"), sea);
  std::uint32_t sky = vocabulary.acquire("sky");
  EXPECT_THAT(vocabulary.ids_containing("sea"), ElementsAre(sea, season));
  EXPECT_THAT(vocabulary.ids_containing("as"), ElementsAre(season));
  // "sea" followed directly by "season" would read "seaseason", which contains "aseason", so a
  // search over joined texts must respect the token boundaries.
  EXPECT_TRUE(vocabulary.ids_containing("aseason").empty()) << "no match across two tokens";
  EXPECT_TRUE(vocabulary.ids_containing("").empty());

  // Each token is acquired and released once, leaving thousands of unused entries to make
  // compaction worthwhile.
  for (int i = 0; i < 10000; ++i) vocabulary.release(vocabulary.acquire(std::string("t") + std::to_string(i)));
  vocabulary.release(season);
  EXPECT_TRUE(vocabulary.worth_compacting());
  // Compaction renumbers the tokens, so an old id has to be translated through `renamed` before
  // further use. "season" was released and gets no new id; "sea" and "sky" are still held.
  auto renamed = vocabulary.compact();
  EXPECT_EQ(vocabulary.id_count(), 2u);
  EXPECT_EQ(vocabulary.text(renamed[sea]), "sea");
  EXPECT_EQ(vocabulary.text(renamed[sky]), "sky");
  EXPECT_EQ(renamed[season], TokenVocabulary::NO_TOKEN);
  EXPECT_THAT(vocabulary.ids_containing("s"), ElementsAre(renamed[sea], renamed[sky]));
  EXPECT_EQ(vocabulary.acquire("sea"), renamed[sea]);
}

IndexedClip clip(std::int64_t rowid, std::string key, std::vector<std::string> words) {
  IndexedClip made;
  made.rowid = rowid;
  made.order_key = std::move(key);
  made.words = std::move(words);
  made.location = "Coast";
  return made;
}

std::vector<std::int64_t> rowids_in_order(const ClipTable& table) {
  std::vector<std::int64_t> rowids;
  for (std::uint32_t slot : table.order()) rowids.push_back(table.slot(slot).rowid);
  return rowids;
}

std::vector<std::string> words_of(const ClipTable& table, std::int64_t rowid) {
  // Scans the whole order for the rowid. An unknown rowid and a clip without words both give an
  // empty list.
  for (std::uint32_t slot : table.order())
    if (table.slot(slot).rowid == rowid) {
      std::vector<std::string> words;
      for (std::uint32_t id : table.words(slot)) words.emplace_back(table.vocabulary().text(id));
      return words;
    }
  return {};
}

TEST(ClipTable, KeepsTheBrowseOrderThroughPutsAndRemoves) {
  ClipTable table;
  table.put(clip(1, "m", {"a"}));
  table.put(clip(2, "c", {"b"}));
  table.put(clip(3, "x", {"c"}));
  EXPECT_THAT(rowids_in_order(table), ElementsAre(2, 1, 3));
  // Putting a rowid that is already there replaces the clip. The new key "a" takes it from last
  // place to first.
  table.put(clip(3, "a", {"d"}));  // moved
  table.put(clip(1, "m", {"e"}));  // changed in place
  EXPECT_THAT(rowids_in_order(table), ElementsAre(3, 2, 1));
  EXPECT_THAT(words_of(table, 1), ElementsAre("e"));
  table.remove(2);
  // Removing a rowid that is not in the table must change nothing.
  table.remove(99);
  table.put(clip(4, "b", {"f"}));  // reuses the free slot
  EXPECT_THAT(rowids_in_order(table), ElementsAre(3, 4, 1));
  EXPECT_EQ(table.size(), 3u);
  // Text lookup is case-sensitive: the clips carry "Coast", so "coast" is unknown.
  EXPECT_NE(table.text_id("Coast"), ClipTable::NO_TEXT);
  EXPECT_EQ(table.text_id("coast"), ClipTable::NO_TEXT);

  table.begin_bulk();
  // The keys run backwards: rowid 10 gets "k19" and rowid 19 gets "k10". The new clips therefore
  // come out from 19 down to 10, between "b" (rowid 4) and "m" (rowid 1). The order is read after
  // `end_bulk`.
  for (int i = 10; i < 20; ++i) table.put(clip(i, std::string("k") + std::to_string(29 - i), {}));
  table.remove(3);
  table.end_bulk();
  EXPECT_THAT(rowids_in_order(table), ElementsAre(4, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 1));
}

TEST(ClipTable, WordsSurviveTheVocabularyBeingCompacted) {
  ClipTable table;
  for (int i = 0; i < 12000; ++i)
    table.put(clip(i, std::string("k") + std::to_string(100000 + i), {std::string("w") + std::to_string(i), "shared"}));
  // Leaves 1000 clips, with one word of their own each plus "shared". Together with "fresh" that
  // is 1002 live tokens, under the limit of 2000 checked below.
  for (int i = 0; i < 11000; ++i) table.remove(i);
  table.put(clip(50000, "z", {"fresh"}));  // compacts: most tokens are unused now
  EXPECT_LT(table.vocabulary().id_count(), 2000u);
  // The words come back in the table's order, not the order they were put in. They must still
  // resolve to the right texts after the ids were renumbered.
  EXPECT_THAT(words_of(table, 11500), ElementsAre("shared", "w11500"));
  EXPECT_THAT(words_of(table, 50000), ElementsAre("fresh"));
}

}  // namespace
}  // namespace kestrin::catalog
