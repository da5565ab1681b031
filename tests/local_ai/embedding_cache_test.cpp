/*
 * Tests a cache that is keyed by text and query flag together and drops the least recently used
 * pair when it is full. Both a successful find and a repeated put count as use.
 */
#include "local_ai/embedding_cache.hpp"

#include <gtest/gtest.h>

namespace kestrin::local_ai {
namespace {

TEST(EmbeddingCache, KeepsTheQueryFlagApart) {
  EmbeddingCache cache;
  cache.put("sea", false, {1});
  cache.put("sea", true, {2});
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find("sea", false), Embedding{1});
  EXPECT_EQ(cache.find("sea", true), Embedding{2});
  // The text is matched exactly, including its case.
  EXPECT_EQ(cache.find("Sea", true), std::nullopt);
}

TEST(EmbeddingCache, DropsTheLeastRecentlyUsedPair) {
  EmbeddingCache cache(2);
  cache.put("a", false, {1});
  cache.put("b", false, {2});
  ASSERT_TRUE(cache.find("a", false));  // "b" is now the least recently used
  cache.put("c", false, {3});
  EXPECT_TRUE(cache.find("a", false));
  EXPECT_FALSE(cache.find("b", false));
  EXPECT_TRUE(cache.find("c", false));
}

TEST(EmbeddingCache, ReplacingAPairRefreshesIt) {
  EmbeddingCache cache(2);
  cache.put("a", false, {1});
  cache.put("b", false, {2});
  // Replaces the value without adding a pair and leaves "b" as the oldest, so "c" pushes out "b".
  cache.put("a", false, {9});
  cache.put("c", false, {3});
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find("a", false), Embedding{9});
  EXPECT_FALSE(cache.find("b", false));
}

TEST(EmbeddingCache, HoldsTwoHundredFiftySixPairsByDefault) {
  EmbeddingCache cache;
  // Puts 257 pairs, one more than fit, so just the first one, "0", is dropped.
  for (int n = 0; n <= 256; ++n) cache.put(std::to_string(n), false, {double(n)});
  EXPECT_EQ(cache.size(), 256u);
  EXPECT_FALSE(cache.find("0", false));
  EXPECT_TRUE(cache.find("1", false));
}

}  // namespace
}  // namespace kestrin::local_ai
