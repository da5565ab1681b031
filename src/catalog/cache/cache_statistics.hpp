#pragma once
// Statistics of the clip cache folders, kept as a snapshot so that the
// frequent state polls do not walk every folder each time. A snapshot older
// than a minute is still served while one walk on a background thread takes
// the next; only the first call (and one after the snapshot was marked
// stale) walks on the caller's thread, and callers arriving meanwhile share
// that walk.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "catalog/store/store.hpp"
#include "core/background_task.hpp"
#include "core/json.hpp"

namespace kestrin::catalog {

inline constexpr std::int64_t DEFAULT_PREVIEW_LIMIT_GB = 20;

class CacheStatistics {
 public:
  // `snapshot_seconds`: how long a snapshot is served before it is renewed.
  CacheStatistics(Store& store, std::filesystem::path cache_root, double snapshot_seconds = 60);
  // Waits for a walk in the background, which gives up early.
  ~CacheStatistics();
  CacheStatistics(const CacheStatistics&) = delete;
  CacheStatistics& operator=(const CacheStatistics&) = delete;

  // `frames_bytes`, `preview_bytes`, `preview_count`, `preview_limit_gb`;
  // forced, walks the cache folders on this thread.
  Json cache_stats(bool force = false);
  // Makes the next `cache_stats` walk again.
  void mark_cache_stale();
  // After an eviction that followed a forced walk: that walk's statistics
  // less what the eviction deleted, taken as a fresh snapshot.
  void replace_after_eviction(Json stats);
  // The playback cache budget in whole gigabytes (20 when none is stored).
  std::int64_t preview_limit_gb();

 private:
  // Walks and returns the statistics; stored as the snapshot unless marked
  // stale meanwhile.
  Json walk_and_store();
  void store_snapshot(const Json& stats, std::uint64_t generation);

  Store& store_;
  const std::filesystem::path cache_root_;
  const double snapshot_seconds_;

  std::mutex snapshot_mutex_;
  std::condition_variable walk_ended_;  // with snapshot_mutex_
  std::optional<Json> cache_snapshot_;  // guarded by snapshot_mutex_
  double cache_checked_ = 0;            // monotonic seconds; 0 marks the snapshot stale; guarded by snapshot_mutex_
  std::uint64_t cache_generation_ = 0;  // counts stale marks and replacements; guarded by snapshot_mutex_
  bool walking_ = false;                // a walk not forced is under way; guarded by snapshot_mutex_
  bool stopping_ = false;               // guarded by snapshot_mutex_
  BackgroundTask refresher_;            // the last background walk; guarded by snapshot_mutex_
  std::atomic<bool> stop_walks_{false};  // set once, when destroyed
};

}  // namespace kestrin::catalog
