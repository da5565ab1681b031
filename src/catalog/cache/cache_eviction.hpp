#pragma once
// Keeps the playback previews of the clip cache folders within the budget the
// user chose, deleting the oldest first. Nothing but a preview file that
// really lies in the cache is ever deleted: frames, temporary files, links and
// anything that resolves outside the cache stay.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "catalog/cache/cache_statistics.hpp"
#include "catalog/store/store.hpp"
#include "core/json.hpp"

namespace kestrin::catalog {

inline constexpr std::int64_t MIN_PREVIEW_LIMIT_GB = 1;
inline constexpr std::int64_t MAX_PREVIEW_LIMIT_GB = 100;
inline constexpr std::int64_t BYTES_PER_GB = 1'000'000'000;

class CacheEviction {
 public:
  // `cache_folder` is `data/cache`; `cache_lock` is the catalogue's and is held
  // for a whole eviction.
  CacheEviction(Store& store, CacheStatistics& statistics, std::filesystem::path cache_folder,
                std::mutex& cache_lock);

  // Deletes previews until their total is within the budget: oldest
  // modification time first, then the smaller, then by path. Never deletes
  // `keep` (path text of a preview). A file that cannot be deleted is skipped.
  // Returns how many were deleted; the next statistics walk the folders again.
  std::int64_t trim_previews(const std::optional<std::string>& keep = std::nullopt);

  // Stores the budget and evicts at once; returns the number deleted. `gb`
  // must be a JSON whole number from 1 to 100, not a boolean and not written
  // with a fraction or an exponent; otherwise InvalidInput "Choose a playback
  // cache budget from 1 to 100 GB." and the stored budget stays.
  std::int64_t set_preview_budget(const Json& gb);

 private:
  Store& store_;
  CacheStatistics& statistics_;
  const std::filesystem::path cache_folder_;
  std::mutex& cache_lock_;
};

}  // namespace kestrin::catalog
