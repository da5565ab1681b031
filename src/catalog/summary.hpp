#pragma once
// The catalogue summary shown by the state route.
#include "catalog/cache_statistics.hpp"
#include "catalog/job_record.hpp"
#include "catalog/store.hpp"
#include "core/json.hpp"

namespace kestrin::catalog {

// `counts`, `totals`, `locations`, `roots`, `job` (without `ids`), `cache`.
Json catalogue_summary(Store& store, const ScanJob& job, CacheStatistics& cache);

}  // namespace kestrin::catalog
