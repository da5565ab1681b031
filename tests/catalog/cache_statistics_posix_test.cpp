// Cache statistics over symbolic links, which Wine cannot make.
#include <filesystem>

#include "cache_statistics_fixture.hpp"

namespace kestrin::catalog {
namespace {

// The linked preview counts with the 40 bytes of its target, whose own name is neither a preview's
// nor a frame's, so nothing is counted twice. The frame link points at nothing, has no size and is
// skipped.
TEST_F(CacheStatsTest, FollowsLinksAndSkipsEntriesWithoutASize) {
  put("target/outside.bin", 40);
  data.folder().make_folder("data/cache/dddddddddddddddddddddddd");
  auto folder = data.path() / "cache" / "dddddddddddddddddddddddd";
  std::filesystem::create_symlink(data.path() / "cache" / "target" / "outside.bin", folder / "preview.mp4");
  std::filesystem::create_symlink(folder / "missing.jpg", folder / "frame-0.jpg");

  Json stats = catalogue.cache_stats();
  EXPECT_EQ(stats["preview_bytes"], 40);
  EXPECT_EQ(stats["preview_count"], 1);
  EXPECT_EQ(stats["frames_bytes"], 0);
}

}  // namespace
}  // namespace kestrin::catalog
