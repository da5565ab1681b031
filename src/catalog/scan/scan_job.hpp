#pragma once
// The scan job record: the one persisted description of the current or last
// scan, written through to the `settings` row `job` at every change, and the
// handle of the scan worker thread that changes it.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "catalog/scan/job_record.hpp"
#include "catalog/store/store.hpp"
#include "core/background_task.hpp"
#include "core/json.hpp"

namespace kestrin::catalog {

class ScanJob {
 public:
  // `lock` guards the record and the worker handle; it is the catalogue's.
  ScanJob(Store& store, std::recursive_mutex& lock);

  // Runs while the catalogue is constructed, before any other thread can see
  // the record: the stored value (absent: the idle record) becomes the
  // record, and a scan whose worker was active when the program ended turns
  // paused or interrupted and is written back. A stored value that is not a
  // JSON object fails with InvalidInput.
  void load(const std::optional<std::string>& stored);

  // Writes the whole record into the `settings` row `job`.
  void persist_job();
  // Under the lock: replaces or adds the members of `changes`, keeps all
  // others, then persists. When the write fails the record in memory returns
  // to what it was and the failure reaches the caller.
  void update_job(const JobRecord& changes);
  // Under the lock: makes `record` the whole record and persists it (a new
  // scan or a retry replaces the previous record entirely); a failed write
  // leaves the previous record, as update_job does.
  void replace_job(JobRecord record);
  // Under the lock: puts back a record taken before a start that failed half
  // way, and tries to store it; never fails.
  void restore_job(JobRecord record) noexcept;
  // Under the lock: merges `changes` in memory only, for a worker's outcome
  // that could not be stored, so that the page still shows it.
  void note_unstored(const JobRecord& changes) noexcept;
  // A copy of the whole record, under the lock.
  JobRecord record() const;
  // Copies taken under the lock: the fields, the whole record as stored, and
  // the record as the summary shows it (without `ids`).
  JobFields fields() const;
  Json job() const;
  Json job_summary() const;

  // Under the lock: starts `body` on a background thread and keeps its handle
  // as the worker. Callers check `worker_alive()` first while holding the lock.
  void start_worker(std::function<void()> body);
  // A copy of the handle; wait on it without holding the lock, since the
  // worker takes the lock for its own updates.
  BackgroundTask worker() const;
  // True from the start of the worker until its body has returned, that is
  // after its last record update.
  bool worker_alive() const;
  // The folder of the catalogue and its frames, as text for messages.
  std::string data_text() const;

 private:
  // Persists the record; when that fails, puts `before` back and rethrows.
  void keep_or_undo(JobRecord before);

  Store& store_;
  std::recursive_mutex& lock_;
  JobRecord job_;          // guarded by lock_
  BackgroundTask worker_;  // guarded by lock_
};

}  // namespace kestrin::catalog
