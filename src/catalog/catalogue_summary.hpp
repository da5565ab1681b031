#pragma once
// The catalogue summary shown by the state route. Its database part (counts,
// totals, locations, roots) comes from the figures the search index keeps
// with its copy of `clips`, which every commit brings up to date, so that no
// poll reads the table; it is written again only after a commit has changed
// `clips`. While the copy is being built (or its figures cannot mirror a
// row), the part is read from the database instead, as SQLite counts it.
#include <cstdint>
#include <mutex>
#include <optional>

#include "catalog/cache/cache_statistics.hpp"
#include "catalog/scan/scan_job.hpp"
#include "catalog/search/search_index.hpp"
#include "catalog/store/store.hpp"
#include "core/json.hpp"

namespace kestrin::catalog {

class CatalogueSummary {
 public:
  // `commits` tells when `clips` changed (see SearchIndex::while_commits_held).
  CatalogueSummary(Store& store, const ScanJob& job, CacheStatistics& cache, SearchIndex& commits);

  // `counts`, `totals`, `locations`, `roots`, `job` (without `ids`), `cache`,
  // then `offline`: the number of clips whose file a scan found gone.
  Json state();

 private:
  Json database_part();

  Store& store_;
  const ScanJob& job_;
  CacheStatistics& cache_;
  SearchIndex& commits_;
  // Taken only under the index's reader side, which keeps commits out while
  // the snapshot is read, compared and made.
  std::mutex snapshot_mutex_;
  std::optional<std::uint64_t> snapshot_commits_;  // guarded by snapshot_mutex_
  Json snapshot_;                                  // guarded by snapshot_mutex_
};

}  // namespace kestrin::catalog
