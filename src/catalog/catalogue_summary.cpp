#include "catalog/catalogue_summary.hpp"

namespace kestrin::catalog {
namespace {

Json read_database_part(Store& store) {
  Json counts = Json::object();
  Json totals;
  Json locations = Json::array();
  Json roots = Json::array();
  Json offline;
  store.connect(Access::read, [&](sqlite::Connection& db) {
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
    offline = db.query_value("SELECT COUNT(*) FROM clips WHERE offline = 1");
  });
  Json part = Json::object();
  part["counts"] = std::move(counts);
  part["totals"] = std::move(totals);
  part["locations"] = std::move(locations);
  part["roots"] = std::move(roots);
  part["offline"] = std::move(offline);
  return part;
}

}  // namespace

CatalogueSummary::CatalogueSummary(Store& store, const ScanJob& job, CacheStatistics& cache, SearchIndex& commits)
    : store_(store), job_(job), cache_(cache), commits_(commits) {}

Json CatalogueSummary::database_part() {
  Json part;
  if (auto reading = commits_.read_if_current()) {
    std::lock_guard guard(snapshot_mutex_);
    if (snapshot_commits_ == reading->commits()) return snapshot_;
    if (auto figures = reading->table().summary()) {
      snapshot_ = std::move(*figures);
      snapshot_commits_ = reading->commits();
      return snapshot_;
    }
  }
  commits_.while_commits_held([&](std::uint64_t commits) {
    std::lock_guard guard(snapshot_mutex_);
    if (snapshot_commits_ != commits) {
      snapshot_ = read_database_part(store_);
      snapshot_commits_ = commits;
    }
    part = snapshot_;
  });
  return part;
}

Json CatalogueSummary::state() {
  // The job and the cache come after the reader side is released: the job
  // takes the catalogue's lock, under which scans write.
  Json summary = database_part();
  // Members added since the first six come after them.
  Json offline = std::move(summary["offline"]);
  summary.erase("offline");
  summary["job"] = job_.job_summary();
  summary["cache"] = cache_.cache_stats();
  summary["offline"] = std::move(offline);
  return summary;
}

}  // namespace kestrin::catalog
