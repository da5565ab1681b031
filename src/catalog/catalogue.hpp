#pragma once
// The one object through which the program reads and writes its catalogue:
// the SQLite database in the data folder, the scan job record stored in it,
// and the clip cache folders beside it. Each concern lives in a part of its
// own; the Catalogue holds them together and carries the operations by name.
//
// Any thread may use a Catalogue. Every database operation opens its own
// connection; the scan job record and the scan decisions are guarded by `lock`.
// Write only through `connect` (or the store's sessions): the search index
// and the summary follow the table `clips` through the store's connections
// (see SearchIndex).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/export/export_clip.hpp"
#include "catalog/search/browse_request.hpp"
#include "catalog/store/store.hpp"
#include "core/background_task.hpp"
#include "core/json.hpp"
#include "core/manual_reset_event.hpp"
#include "media/tool_paths.hpp"
#include "media/tool_runner.hpp"

namespace kestrin::local_ai {
class Client;
}

namespace kestrin::catalog {

// What the analysis, search and previews work with besides the database.
struct CatalogueTools {
  // Absent: a client of the model server's address.
  std::shared_ptr<const local_ai::Client> local_ai;
  // Absent: the FFmpeg tools of the workspace that holds the data folder.
  std::optional<media::ToolPaths> media;
  // How long one preview encoding may run before it is stopped.
  double preview_time_limit_seconds = media::PREVIEW_TIMEOUT_SECONDS;
};

class Catalogue {
 public:
  // Creates the data folder (path text) and the database, copying an older
  // database into `backups` before upgrading it, then loads the scan job
  // record: a scan whose worker was active when the program ended becomes
  // paused or interrupted. Database failures are DatabaseError; a copy that
  // cannot be made stops construction before the schema is touched.
  explicit Catalogue(const std::string& data_folder, CatalogueTools tools = {});
  // Asks a running scan worker to pause and waits for it: it uses this object.
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  const std::filesystem::path& data() const;
  const std::filesystem::path& db_path() const;
  const local_ai::Client& local_ai() const;
  const media::ToolPaths& tools() const;

  // A block of statements on a connection of its own, as one transaction
  // (see Store::connect).
  template <class Block>
  auto connect(Access access, Block&& block) {
    return store().connect(access, std::forward<Block>(block));
  }

  // --- Scan job record (see ScanJob, JobRecord) --------------------------
  // Here as the JSON object it is stored as; the parts use it typed.
  void persist_job();
  // Replaces or adds the named members, keeps all others.
  void update_job(const Json& changes);
  // Makes `record` the whole record.
  void replace_job(Json record);
  // The whole record, and the record as the summary shows it (without `ids`).
  Json job() const;
  Json job_summary() const;

  // --- Scan worker -------------------------------------------------------
  void start_worker(std::function<void()> body);
  BackgroundTask worker() const;
  bool worker_alive() const;

  // --- Clips -------------------------------------------------------------
  // The clip record (all columns) with that id; NotFound "Clip not found".
  Json clip(const std::string& clip_id);
  // `cache/<fingerprint>` in the data folder; nothing is read or created.
  std::filesystem::path cache(const Json& clip) const;
  // The JSON object the API returns for a clip record.
  static Json public_view(const Json& clip);
  // The text of a clip that is embedded and searched (see clip_search_text).
  static std::string search_text(const Json& clip, const std::optional<Json>& ai = std::nullopt,
                                 const std::optional<Json>& overrides = std::nullopt);

  // The catalogue summary: `counts`, `totals`, `locations`, `roots`, `job`,
  // `cache`.
  Json state();

  // --- Cache statistics (see CacheStatistics) ----------------------------
  Json cache_stats(bool force = false);
  void mark_cache_stale();

  // --- Playback previews and their budget (see CacheEviction, Previews) ---
  // Evicts previews over the budget, never `keep` (path text); returns the
  // number deleted.
  std::int64_t trim_previews(const std::optional<std::string>& keep = std::nullopt);
  // Stores a budget of 1 to 100 GB given as a JSON whole number, then evicts.
  std::int64_t set_preview_budget(const Json& gb);
  // Makes sure the clip has a preview, refreshes its age, evicts others;
  // returns the preview's path text.
  std::string preview(const std::string& clip_id);

  // --- Curation (see Curation) -------------------------------------------
  void favourite(const std::string& clip_id, const Json& value);
  void edit(const std::string& clip_id, const Json& values);

  // --- Search and browse (see Search) ------------------------------------
  Json browse(const BrowseRequest& request);
  // The same as JSON text, for answering with it.
  std::string browse_text(const BrowseRequest& request);
  // The clips most like one clip, and the groups of the same footage (see
  // Search::similar, Search::duplicates).
  Json similar(const std::string& clip_id, std::int64_t offset, std::int64_t page_size);
  Json duplicates(const std::string& location = "");
  // The codecs of the clips with their counts (see codec_counts).
  Json codecs();
  // Memory the search index holds, in bytes.
  std::size_t search_index_bytes();

  // --- Exports (see ExportClip) ------------------------------------------
  // The ids of the whole result of a browse or search, every page, in its
  // order; the request's offset and page size are ignored.
  std::vector<std::string> result_ids(const BrowseRequest& request);
  // The clips with these ids, in that order, from one committed state;
  // InvalidInput naming an id that no clip has.
  std::vector<ExportClip> export_clips(const std::vector<std::string>& ids);

  // --- Scans (see ScanControls, SampleScan, Inventory, Analysis) ---------
  // Starts a sample scan, or a full inventory with `full` true. InvalidInput
  // on bad input or when the current state accepts no new scan.
  void start_scan(const std::string& root, const Json& limit = 100, const Json& exclusions = nullptr,
                  const Json& full = false);
  void pause();
  // Continues a paused scan or one in review; with `retry`, analyses again
  // every clip in status `error`.
  void resume(bool retry = false);
  void end_scan();

  // Registers one video file below a scan root in the caller's transaction
  // and returns its clip id (see register_clip).
  std::string _register(sqlite::Connection& db, const std::string& path, const std::string& root);
  // The scan worker bodies: the sample scan, the full inventory and the
  // analysis loop. None lets a failure escape.
  void _discover(const std::string& root, std::int64_t limit, const std::vector<std::string>& exclusions);
  void _discover_full();
  void _process();
  // Analyses one clip record completely, or fails with its failing step.
  void process_clip(const Json& clip);

  // Copies the database into `backups` and returns the copy's full path
  // (UTF-8). IoFailure when the backups folder cannot be created.
  std::string backup();

  // --- Offline footage (see OfflineCleanUp) ------------------------------
  // `total` (the offline clips) and `locations`: `location` and `count` for
  // each location that holds offline clips, in text order.
  Json offline_clips();
  // Backs the catalogue up, then removes the offline clips of the locations
  // from it (never a file); `removed` and `backup` (the copy's path).
  // InvalidInput while a scan worker runs.
  Json remove_offline_clips(const std::vector<std::string>& locations);

  // Re-entrant: guards the scan job record and the worker handle (both held
  // by the ScanJob part) and every decision to start, pause, resume, retry or
  // end a scan.
  mutable std::recursive_mutex lock;
  // Set by pause and quit, cleared by start, resume and retry; tested by the
  // workers between units of work. Needs no lock.
  ManualResetEvent pause_event;
  // Serialises preview eviction: held for the whole of each one.
  std::mutex cache_lock;

 private:
  struct Parts;
  Store& store();
  const Store& store() const;

  // Made by the constructor and never replaced, so it needs no lock; each part
  // guards what it shares (see its header). Declared after the locks above,
  // which the parts use until they are destroyed.
  const std::unique_ptr<Parts> parts_;
};

}  // namespace kestrin::catalog
