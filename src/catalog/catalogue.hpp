#pragma once
// The one object through which the program reads and writes its catalogue:
// the SQLite database in the data folder, the scan job record stored in it,
// and the statistics of the clip cache folders beside it.
//
// Any thread may use a Catalogue. Every database operation opens its own
// connection; the scan job record and the scan decisions are guarded by `lock`.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "catalog/database_error.hpp"
#include "catalog/sqlite.hpp"
#include "core/background_task.hpp"
#include "core/json.hpp"
#include "core/manual_reset_event.hpp"

namespace kestrin::catalog {

// What a connection block does. A writing block takes the database's write
// lock when it begins, so a read followed by a write inside it can never meet
// a snapshot gone stale under WAL (a busy error no time-out retries). A reading
// block stays deferred and never holds up writers.
enum class Access { read, write };

class Catalogue {
 public:
  // Creates the data folder (path text) and the database, copying an older
  // database into `backups` before upgrading it, then loads the scan job
  // record: a scan whose worker was active when the program ended becomes
  // paused or interrupted. Database failures are DatabaseError; a copy that
  // cannot be made stops construction before the schema is touched.
  explicit Catalogue(const std::string& data_folder);
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  const std::filesystem::path& data() const { return data_; }
  const std::filesystem::path& db_path() const { return db_path_; }

  // Runs `block(connection)` on a connection of its own (15-second busy
  // time-out, WAL journal) as one transaction: committed when the block
  // returns, rolled back when it throws, closed in every case. Returns what
  // the block returns. Never share the connection with another thread.
  template <class Block>
  auto connect(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&>;

  // --- Scan job record ---------------------------------------------------
  // Writes the whole record into the `settings` row `job`.
  void persist_job();
  // Under `lock`: replaces or adds the named fields, keeps all others, then
  // persists. When the write fails the record in memory already holds the
  // change and the failure reaches the caller.
  void update_job(const Json& changes);
  // Under `lock`: makes `record` the whole record and persists it (a new scan
  // or a retry replaces the previous record entirely).
  void replace_job(Json record);
  // Copies taken under `lock`: the whole record, and the record as the
  // summary shows it (without `ids`).
  Json job() const;
  Json job_summary() const;

  // --- Scan worker -------------------------------------------------------
  // Under `lock`: starts `body` on a background thread and keeps its handle
  // as the worker. Callers check `worker_alive()` first while holding `lock`.
  void start_worker(std::function<void()> body);
  // A copy of the handle; wait on it without holding `lock`, since the worker
  // takes `lock` for its own updates.
  BackgroundTask worker() const;
  // True from the start of the worker until its body has returned, that is
  // after its last record update.
  bool worker_alive() const;

  // --- Clips -------------------------------------------------------------
  // The clip record (all columns) with that id; NotFound "Clip not found".
  Json clip(const std::string& clip_id);
  // `cache/<fingerprint>` in the data folder; nothing is read or created.
  std::filesystem::path cache(const Json& clip) const;
  // The JSON object the API returns for a clip record.
  static Json public_view(const Json& clip);

  // The catalogue summary: `counts`, `totals`, `locations`, `roots`, `job`,
  // `cache`.
  Json state();

  // --- Cache statistics --------------------------------------------------
  // `frames_bytes`, `preview_bytes`, `preview_count`, `preview_limit_gb`;
  // walks the cache folders at most once every 60 seconds unless forced.
  Json cache_stats(bool force = false);
  // Makes the next `cache_stats` walk again (after an eviction).
  void mark_cache_stale();

  // Copies the database into `backups` and returns the copy's full path
  // (UTF-8). IoFailure when the backups folder cannot be created.
  std::string backup();

  // Re-entrant: guards the scan job record, the worker handle and every
  // decision to start, pause, resume, retry or end a scan.
  mutable std::recursive_mutex lock;
  // Set by pause and quit, cleared by start, resume and retry; tested by the
  // workers between units of work. Needs no lock.
  ManualResetEvent pause_event;
  // Serialises preview eviction.
  std::mutex cache_lock;

 private:
  void run_block(Access access, const std::function<void(sqlite::Connection&)>& block);
  sqlite::Connection open_connection() const;
  void copy_before_upgrade();
  // Returns the stored `job` value, if any.
  std::optional<std::string> create_schema();
  void load_job(const std::optional<std::string>& stored);
  std::int64_t preview_limit_gb();

  const std::filesystem::path data_;
  const std::filesystem::path db_path_;

  Json job_ = Json::object();  // guarded by lock
  BackgroundTask worker_;      // guarded by lock

  mutable std::mutex cache_snapshot_mutex_;
  std::optional<Json> cache_snapshot_;  // guarded by cache_snapshot_mutex_
  double cache_checked_ = 0;            // monotonic seconds; guarded by cache_snapshot_mutex_
  std::uint64_t cache_generation_ = 0;  // counts stale marks; guarded by cache_snapshot_mutex_
};

template <class Block>
auto Catalogue::connect(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&> {
  using Result = std::invoke_result_t<Block&, sqlite::Connection&>;
  if constexpr (std::is_void_v<Result>) {
    run_block(access, [&](sqlite::Connection& db) { block(db); });
  } else {
    std::optional<Result> result;
    run_block(access, [&](sqlite::Connection& db) { result.emplace(block(db)); });
    return std::move(*result);
  }
}

}  // namespace kestrin::catalog
