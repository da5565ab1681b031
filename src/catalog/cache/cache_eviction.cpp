#include "catalog/cache/cache_eviction.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/errors.hpp"
#include "media/cache_files.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

namespace fs = std::filesystem;

struct Candidate {
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
  std::string path;    // path text, as listed below the resolved cache root
  fs::path resolved;   // the same file with every link resolved
};

// Whether `path` lies below `root`, both fully resolved, compared by component.
bool lies_inside(const fs::path& path, const fs::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end != root.end()) return false;
  // An empty last component stands for a trailing separator of the root.
  return std::any_of(path_at, path.end(), [](const fs::path& part) { return !part.empty(); });
}

std::optional<fs::path> resolved_keep(const std::optional<std::string>& keep) {
  if (!keep) return std::nullopt;
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(platform::filesystem_path(*keep), error);
  if (error) return platform::filesystem_path(*keep).lexically_normal();
  return resolved;
}

// The previews one folder below the resolved cache root that eviction may
// delete, in the order it deletes them.
std::vector<Candidate> eviction_candidates(const fs::path& cache_folder, const std::optional<std::string>& keep) {
  std::vector<Candidate> candidates;
  std::error_code error;
  const fs::path root = fs::canonical(cache_folder, error);
  if (error) return candidates;  // no cache yet: nothing to delete
  const std::optional<fs::path> kept = resolved_keep(keep);

  fs::directory_iterator folders(root, error);
  if (error) return candidates;
  for (; folders != fs::directory_iterator(); folders.increment(error)) {
    if (error) break;
    const fs::path file = folders->path() / media::PREVIEW_FILE_NAME;
    std::error_code file_error;
    // The entry itself, not what a link names: a link is never deleted.
    if (!fs::is_regular_file(fs::symlink_status(file, file_error)) || file_error) continue;
    fs::path resolved = fs::canonical(file, file_error);
    if (file_error || !lies_inside(resolved, root)) continue;
    if (kept && (resolved == *kept || file.lexically_normal() == *kept)) continue;
    Candidate candidate;
    candidate.path = platform::path_text_of(file);
    candidate.resolved = std::move(resolved);
    try {
      platform::FileStatus status = platform::file_status(candidate.path);
      candidate.modified_ns = status.modified_ns;
      candidate.size = status.size;
    } catch (const IoFailure&) {
      continue;  // gone or unreadable since it was listed
    }
    candidates.push_back(std::move(candidate));
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.modified_ns, a.size, a.path) < std::tie(b.modified_ns, b.size, b.path);
  });
  // A clip cache folder that links to another one inside the cache lists the
  // same file twice; it is one candidate, at its first place.
  std::vector<fs::path> seen;
  std::erase_if(candidates, [&](const Candidate& candidate) {
    if (std::find(seen.begin(), seen.end(), candidate.resolved) != seen.end()) return true;
    seen.push_back(candidate.resolved);
    return false;
  });
  return candidates;
}

std::int64_t budget_bytes(std::int64_t limit_gb) {
  constexpr std::int64_t LARGEST = std::numeric_limits<std::int64_t>::max();
  return limit_gb > LARGEST / BYTES_PER_GB ? LARGEST : limit_gb * BYTES_PER_GB;
}

// The budget a request gave, when it is one: booleans, fractions and
// exponents are JSON numbers of other kinds and are refused with the rest.
std::optional<std::int64_t> whole_gigabytes(const Json& gb) {
  if (gb.is_number_unsigned()) {
    auto value = gb.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(MAX_PREVIEW_LIMIT_GB)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (gb.is_number_integer()) return gb.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

CacheEviction::CacheEviction(Store& store, CacheStatistics& statistics, std::filesystem::path cache_folder,
                             std::mutex& cache_lock)
    : store_(store), statistics_(statistics), cache_folder_(std::move(cache_folder)), cache_lock_(cache_lock) {}

std::int64_t CacheEviction::trim_previews(const std::optional<std::string>& keep) {
  std::lock_guard guard(cache_lock_);
  Json stats = statistics_.cache_stats(true);
  std::int64_t excess =
      stats["preview_bytes"].get<std::int64_t>() - budget_bytes(stats["preview_limit_gb"].get<std::int64_t>());
  std::int64_t deleted = 0, deleted_bytes = 0;
  if (excess > 0) {
    for (const Candidate& candidate : eviction_candidates(cache_folder_, keep)) {
      if (excess <= 0) break;
      std::error_code error;
      // A file open elsewhere (on Windows) or in a folder closed to us stays,
      // and the excess with it.
      if (!fs::remove(platform::filesystem_path(candidate.path), error) || error) continue;
      excess -= static_cast<std::int64_t>(candidate.size);
      deleted_bytes += static_cast<std::int64_t>(candidate.size);
      ++deleted;
    }
  }
  // The walk above, less what is gone, is what a walk now would find, and
  // no state poll has to wait for one.
  stats["preview_bytes"] = stats["preview_bytes"].get<std::int64_t>() - deleted_bytes;
  stats["preview_count"] = stats["preview_count"].get<std::int64_t>() - deleted;
  statistics_.replace_after_eviction(std::move(stats));
  return deleted;
}

std::int64_t CacheEviction::set_preview_budget(const Json& gb) {
  std::optional<std::int64_t> limit = whole_gigabytes(gb);
  if (!limit || *limit < MIN_PREVIEW_LIMIT_GB || *limit > MAX_PREVIEW_LIMIT_GB)
    throw InvalidInput("Choose a playback cache budget from 1 to 100 GB.");
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('preview_limit_gb', ?)",
               {std::to_string(*limit)});
  });
  return trim_previews();
}

}  // namespace kestrin::catalog
