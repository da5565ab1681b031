#pragma once
// Statistics of the clip cache folders, kept as a snapshot so that the
// frequent state polls do not walk every folder each time.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "catalog/store/store.hpp"
#include "core/json.hpp"

namespace kestrin::catalog {

inline constexpr std::int64_t DEFAULT_PREVIEW_LIMIT_GB = 20;

class CacheStatistics {
 public:
  CacheStatistics(Store& store, std::filesystem::path cache_root);

  // `frames_bytes`, `preview_bytes`, `preview_count`, `preview_limit_gb`;
  // walks the cache folders at most once every 60 seconds unless forced.
  Json cache_stats(bool force = false);
  // Makes the next `cache_stats` walk again (after an eviction).
  void mark_cache_stale();
  // The playback cache budget in whole gigabytes (20 when none is stored).
  std::int64_t preview_limit_gb();

 private:
  Store& store_;
  const std::filesystem::path cache_root_;

  std::mutex snapshot_mutex_;
  std::optional<Json> cache_snapshot_;  // guarded by snapshot_mutex_
  double cache_checked_ = 0;            // monotonic seconds; 0 marks the snapshot stale; guarded by snapshot_mutex_
  std::uint64_t cache_generation_ = 0;  // counts stale marks; guarded by snapshot_mutex_
};

}  // namespace kestrin::catalog
