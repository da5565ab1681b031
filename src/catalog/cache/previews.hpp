#pragma once
// Playback previews made on demand: one clip's preview.mp4, checked against
// the clip's recorded state before it is encoded, then kept within the budget.
#include <filesystem>
#include <string>

#include "catalog/cache/cache_eviction.hpp"
#include "catalog/store/store.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::catalog {

class Previews {
 public:
  // `data` is the data folder; encodings may run `time_limit_seconds`.
  Previews(Store& store, std::filesystem::path data, media::ToolPaths tools, double time_limit_seconds,
           CacheEviction& eviction);

  // Makes sure the clip has a preview, refreshes its age and evicts others;
  // returns its path text. Fails, in this order of checks, with NotFound
  // "Clip not found"; InvalidInput "This clip has not been sampled yet.";
  // when no preview exists yet, the system's error for a source that is
  // missing or unreadable, and InvalidInput "Source changed. Rescan before
  // creating a preview." when its fingerprint moved on; then as the encoding
  // fails (ServiceFailure for the tool, its time-out included).
  std::string preview(const std::string& clip_id);

 private:
  Store& store_;
  const std::filesystem::path data_;
  const media::ToolPaths tools_;
  const double time_limit_seconds_;
  CacheEviction& eviction_;
};

// When `preview` is a regular file that is not empty: sets its modification
// time to now, which moves it to the back of the eviction order, and returns
// true. Otherwise returns false.
bool refresh_cached_preview(const std::filesystem::path& preview);

}  // namespace kestrin::catalog
