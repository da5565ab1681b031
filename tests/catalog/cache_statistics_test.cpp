#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cache_statistics_fixture.hpp"
#include "catalog/cache/cache_statistics.hpp"
#include "support/lib/eventually.hpp"

namespace kestrin::catalog {
namespace {

TEST_F(CacheStatsTest, CountsFramesAndPreviewsOneFolderBelowTheCache) {
  put("aaaaaaaaaaaaaaaaaaaaaaaa/frame-0.jpg", 10);
  put("aaaaaaaaaaaaaaaaaaaaaaaa/frame-1.jpg", 20);
  put("aaaaaaaaaaaaaaaaaaaaaaaa/frame-0.tmp.jpg", 5);  // temporary frames occupy space too
  put("aaaaaaaaaaaaaaaaaaaaaaaa/preview.mp4", 100);
  put("aaaaaaaaaaaaaaaaaaaaaaaa/preview.tmp.mp4", 50);
  put("aaaaaaaaaaaaaaaaaaaaaaaa/frame-2.jpeg", 70);
  put("eeeeeeeeeeeeeeeeeeeeeeee/Preview.mp4", 80);  // a folder of its own: Windows folds the case of names
  put("aaaaaaaaaaaaaaaaaaaaaaaa/notes.txt", 7);
  // A superseded fingerprint's folder still counts.
  put("bbbbbbbbbbbbbbbbbbbbbbbb/preview.mp4", 200);
  put("bbbbbbbbbbbbbbbbbbbbbbbb/frame-4.jpg", 1);
  // Neither directly in the cache nor two levels down.
  put("frame-0.jpg", 1000);
  put("cccccccccccccccccccccccc/nested/preview.mp4", 1000);
  data.folder().make_folder("data/cache/cccccccccccccccccccccccc/frame-9.jpg");

  EXPECT_EQ(to_json_text(catalogue.cache_stats()),
            R"({"frames_bytes": 36, "preview_bytes": 300, "preview_count": 2, "preview_limit_gb": 20})");
}

TEST_F(CacheStatsTest, SnapshotServesForAMinuteUnlessForcedOrMarkedStale) {
  put("aaaaaaaaaaaaaaaaaaaaaaaa/preview.mp4", 100);
  EXPECT_EQ(catalogue.cache_stats()["preview_bytes"], 100);

  put("bbbbbbbbbbbbbbbbbbbbbbbb/preview.mp4", 200);
  EXPECT_EQ(catalogue.cache_stats()["preview_bytes"], 100);
  EXPECT_EQ(catalogue.state()["cache"]["preview_bytes"], 100);
  EXPECT_EQ(catalogue.cache_stats(true)["preview_bytes"], 300);

  put("cccccccccccccccccccccccc/preview.mp4", 400);
  EXPECT_EQ(catalogue.cache_stats()["preview_bytes"], 300);
  catalogue.mark_cache_stale();
  EXPECT_EQ(catalogue.cache_stats()["preview_bytes"], 700);
}

TEST_F(CacheStatsTest, BudgetComesFromTheStoredSetting) {
  data.store_setting("preview_limit_gb", "7");
  EXPECT_EQ(catalogue.cache_stats(true)["preview_limit_gb"], 7);
}

// With a snapshot that expires at once: an expired one is served while one
// walk in the background takes the next, which later calls then get.
TEST_F(CacheStatsTest, AnExpiredSnapshotServesWhileOneWalkInTheBackgroundRenewsIt) {
  Store store(data.text());
  CacheStatistics statistics(store, store.data() / "cache", 0);
  put("aaaaaaaaaaaaaaaaaaaaaaaa/preview.mp4", 100);
  EXPECT_EQ(statistics.cache_stats()["preview_bytes"], 100);  // the first call walks

  put("bbbbbbbbbbbbbbbbbbbbbbbb/preview.mp4", 200);
  std::vector<std::jthread> pollers;
  for (int i = 0; i < 8; ++i)
    pollers.emplace_back([&] {
      auto bytes = statistics.cache_stats()["preview_bytes"].get<std::int64_t>();
      EXPECT_TRUE(bytes == 100 || bytes == 300) << bytes;
    });
  pollers.clear();
  EXPECT_TRUE(testing_support::eventually([&] { return statistics.cache_stats()["preview_bytes"] == 300; }));
}

TEST_F(CacheStatsTest, AnEvictionLeavesAFreshSnapshotWithoutTheDeletedPreviews) {
  // Sparse: large in size, nothing on disk.
  for (const char* folder : {"aaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbb"}) {
    put(std::string(folder) + "/preview.mp4", 0);
    std::filesystem::resize_file(data.path() / "cache" / folder / "preview.mp4", 600'000'000);
  }
  std::filesystem::last_write_time(data.path() / "cache/aaaaaaaaaaaaaaaaaaaaaaaa/preview.mp4",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  put("bbbbbbbbbbbbbbbbbbbbbbbb/frame-0.jpg", 10);
  EXPECT_EQ(catalogue.set_preview_budget(1), 1);
  EXPECT_EQ(to_json_text(catalogue.cache_stats()),
            R"({"frames_bytes": 10, "preview_bytes": 600000000, "preview_count": 1, "preview_limit_gb": 1})");
}

}  // namespace
}  // namespace kestrin::catalog
