#include "catalog/cache/cache_statistics.hpp"

#include <atomic>
#include <charconv>
#include <system_error>

#include "catalog/store/database_error.hpp"
#include "core/clock.hpp"
#include "media/cache_files.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

constexpr double SNAPSHOT_SECONDS = 60;

struct CacheFigures {
  std::int64_t frames_bytes = 0;
  std::int64_t preview_bytes = 0;
  std::int64_t preview_count = 0;
};

// Entries exactly one folder below the cache root, links followed; anything
// whose size or listing cannot be read is left out rather than failing.
// Gives up, with what it found so far, once `stop` is set.
CacheFigures walk_cache(const std::filesystem::path& cache_root, const std::atomic<bool>& stop) {
  namespace fs = std::filesystem;
  CacheFigures figures;
  std::error_code error;
  fs::directory_iterator folders(cache_root, error);
  if (error) return figures;
  for (; folders != fs::directory_iterator(); folders.increment(error)) {
    if (error || stop) break;
    if (!folders->is_directory(error)) continue;
    std::error_code list_error;
    fs::directory_iterator entries(folders->path(), list_error);
    if (list_error) continue;
    for (; entries != fs::directory_iterator(); entries.increment(list_error)) {
      if (list_error) break;
      std::string name = platform::path_text_of(entries->path().filename());
      bool preview = name == media::PREVIEW_FILE_NAME;
      if (!preview && !media::is_frame_file_name(name)) continue;
      std::error_code size_error;
      auto size = fs::file_size(entries->path(), size_error);
      if (size_error) continue;
      if (preview) {
        figures.preview_bytes += static_cast<std::int64_t>(size);
        figures.preview_count += 1;
      } else {
        figures.frames_bytes += static_cast<std::int64_t>(size);
      }
    }
  }
  return figures;
}

}  // namespace

CacheStatistics::CacheStatistics(Store& store, std::filesystem::path cache_root, double snapshot_seconds)
    : store_(store), cache_root_(std::move(cache_root)), snapshot_seconds_(snapshot_seconds) {}

CacheStatistics::~CacheStatistics() {
  BackgroundTask refresher;
  {
    std::lock_guard guard(snapshot_mutex_);
    stopping_ = true;
    refresher = refresher_;
    stop_walks_ = true;
  }
  refresher.wait();
}

std::int64_t CacheStatistics::preview_limit_gb() {
  Json stored = store_.connect(Access::read, [](sqlite::Connection& db) {
    return db.query_value("SELECT value FROM settings WHERE key = 'preview_limit_gb'");
  });
  if (stored.is_null()) return DEFAULT_PREVIEW_LIMIT_GB;
  if (stored.is_number_integer()) return stored.get<std::int64_t>();
  const std::string text = stored.is_string() ? stored.get<std::string>() : "";
  std::int64_t gb = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), gb);
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    throw DatabaseError("The stored playback cache budget is not a whole number: " + text, 0);
  return gb;
}

Json CacheStatistics::walk_and_store() {
  std::uint64_t generation = 0;
  {
    std::lock_guard guard(snapshot_mutex_);
    generation = cache_generation_;
  }
  std::int64_t limit = preview_limit_gb();
  CacheFigures figures = walk_cache(cache_root_, stop_walks_);
  Json stats = Json::object();
  stats["frames_bytes"] = figures.frames_bytes;
  stats["preview_bytes"] = figures.preview_bytes;
  stats["preview_count"] = figures.preview_count;
  stats["preview_limit_gb"] = limit;
  store_snapshot(stats, generation);
  return stats;
}

void CacheStatistics::store_snapshot(const Json& stats, std::uint64_t generation) {
  std::lock_guard guard(snapshot_mutex_);
  // Marked stale or replaced while this walk ran (an eviction): the figures
  // may predate it, so they serve only until the next call walks again.
  if (generation != cache_generation_ && cache_snapshot_ && cache_checked_ != 0) return;
  cache_snapshot_ = stats;
  cache_checked_ = generation == cache_generation_ ? monotonic_seconds() : 0;
}

Json CacheStatistics::cache_stats(bool force) {
  if (force) return walk_and_store();
  std::unique_lock guard(snapshot_mutex_);
  for (;;) {
    // A reading of 0 marks the snapshot stale even on a clock that started
    // less than a minute ago.
    if (cache_snapshot_ && cache_checked_ != 0) {
      if (monotonic_seconds() - cache_checked_ >= snapshot_seconds_ && !walking_ && !stopping_) {
        walking_ = true;
        refresher_ = BackgroundTask::start([this] {
          try {
            walk_and_store();
          } catch (...) {
            // The old snapshot serves on; the next expired call tries again.
          }
          std::lock_guard done(snapshot_mutex_);
          walking_ = false;
          walk_ended_.notify_all();
        });
      }
      return *cache_snapshot_;
    }
    if (!walking_) break;
    walk_ended_.wait(guard);  // another caller's walk: share it
  }
  walking_ = true;
  guard.unlock();
  Json stats;
  try {
    stats = walk_and_store();
  } catch (...) {
    std::lock_guard done(snapshot_mutex_);
    walking_ = false;
    walk_ended_.notify_all();
    throw;
  }
  std::lock_guard done(snapshot_mutex_);
  walking_ = false;
  walk_ended_.notify_all();
  return stats;
}

void CacheStatistics::mark_cache_stale() {
  std::lock_guard guard(snapshot_mutex_);
  cache_checked_ = 0;
  ++cache_generation_;
}

void CacheStatistics::replace_after_eviction(Json stats) {
  std::lock_guard guard(snapshot_mutex_);
  ++cache_generation_;  // a walk under way may predate the eviction
  cache_snapshot_ = std::move(stats);
  cache_checked_ = monotonic_seconds();
}

}  // namespace kestrin::catalog
