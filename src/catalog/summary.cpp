/*
 * Builds the summary from four queries in one reading transaction, so counts, totals, locations
 * and roots describe the same snapshot of `clips`. The job and cache parts are fetched after that
 * transaction ends, so they may be slightly newer.
 */
#include "catalog/summary.hpp"

namespace kestrin::catalog {

Json catalogue_summary(Store& store, const ScanJob& job, CacheStatistics& cache) {
  Json counts = Json::object();
  Json totals;
  Json locations = Json::array();
  Json roots = Json::array();
  store.connect(Access::read, [&](sqlite::Connection& db) {
    // A status that no clip has is absent from `counts` rather than 0, and an empty table leaves
    // an empty object.
    for (auto& row : db.query("SELECT status, COUNT(*) AS n FROM clips GROUP BY status"))
      counts[row["status"].get<std::string>()] = row["n"];
    // COALESCE keeps SQLite's own types: an empty sum is the integer 0, a sum
    // of REAL values stays a float.
    totals = *db.query_row(
        "SELECT COUNT(*) AS total, COALESCE(SUM(size), 0) AS bytes, COALESCE(SUM(favourite), 0) AS favourites, "
        "COALESCE(SUM(seconds), 0) AS seconds FROM clips");
    for (auto& row : db.query("SELECT location, COUNT(*) AS count FROM clips GROUP BY location ORDER BY location"))
      locations.push_back(std::move(row));
    for (auto& row : db.query("SELECT DISTINCT root FROM clips ORDER BY root")) roots.push_back(row["root"]);
  });
  Json summary = Json::object();
  summary["counts"] = std::move(counts);
  summary["totals"] = std::move(totals);
  summary["locations"] = std::move(locations);
  summary["roots"] = std::move(roots);
  summary["job"] = job.job_summary();
  summary["cache"] = cache.cache_stats();
  return summary;
}

}  // namespace kestrin::catalog
