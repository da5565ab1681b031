/*
 * Groups the offline clips by location and deletes those of the chosen locations. Removal has a
 * fixed order under the lock: refuse while a worker lives, back up, delete the rows in one write,
 * then trim the scan job record. The ids gathered during the delete tie the last two steps
 * together, so the record loses exactly the clips the database lost.
 */
#include "catalog/scan/offline_cleanup.hpp"

#include <unordered_set>

#include "catalog/store/backup.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {

OfflineCleanUp::OfflineCleanUp(Store& store, ScanJob& job, std::recursive_mutex& lock)
    : store_(store), job_(job), lock_(lock) {}

std::vector<OfflineLocation> OfflineCleanUp::locations() {
  std::vector<OfflineLocation> result;
  store_.connect(Access::read, [&](sqlite::Connection& db) {
    for (auto& row : db.query("SELECT location, COUNT(*) AS count FROM clips WHERE offline = 1 "
                              "GROUP BY location ORDER BY location"))
      result.push_back({row["location"].get<std::string>(), row["count"].get<std::int64_t>()});
  });
  return result;
}

CleanUpResult OfflineCleanUp::remove(const std::vector<std::string>& locations) {
  // Held throughout, so that no scan starts on records about to go.
  std::lock_guard guard(lock_);
  if (job_.worker_alive()) throw InvalidInput("Wait for the current operation to finish.");
  CleanUpResult result;
  result.backup = backup_database(store_);
  std::vector<std::string> removed;
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    for (const auto& location : locations) {
      // A location given twice is harmless: its second pass finds no rows left, so no id is
      // collected or counted again.
      for (auto& row : db.query("SELECT id FROM clips WHERE offline = 1 AND location = ?", {location})) {
        auto id = row["id"].get<std::string>();
        db.execute("DELETE FROM scan_queue WHERE clip_id = ?", {id});
        db.execute("DELETE FROM clips WHERE id = ?", {id});
        removed.push_back(std::move(id));
      }
    }
  });
  forget_in_job(removed);
  result.removed = static_cast<std::int64_t>(removed.size());
  return result;
}

void OfflineCleanUp::forget_in_job(const std::vector<std::string>& removed) {
  const JobFields job = job_.fields();
  if (!job.ids || removed.empty()) return;
  const std::unordered_set<std::string> gone(removed.begin(), removed.end());
  // The index counts handled clips from the front of the list, so it must shrink by the number
  // removed before it. With ids a, b, c, d and index 2, removing a and d keeps b, c and gives
  // index 1, which still points at c; a total of 4 becomes 2.
  const auto index = job.index.value_or(0);
  std::vector<std::string> kept;
  std::int64_t before_index = 0;  // removed from the part already handled
  for (std::size_t position = 0; position < job.ids->size(); ++position) {
    const std::string& id = (*job.ids)[position];
    if (!gone.count(id)) {
      kept.push_back(id);
    } else if (static_cast<std::int64_t>(position) < index) {
      ++before_index;
    }
  }
  const auto dropped = static_cast<std::int64_t>(job.ids->size() - kept.size());
  // None of the removed clips belonged to this scan, so the stored record needs no write.
  if (dropped == 0) return;
  JobRecord changes;
  changes.ids(std::move(kept)).index(index - before_index);
  if (job.total) changes.total(*job.total - dropped);
  job_.update_job(changes);
}

}  // namespace kestrin::catalog
