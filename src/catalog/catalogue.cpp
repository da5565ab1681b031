/*
 * Builds the parts of the catalogue around one store and one set of locks, and passes each
 * operation on to the part that carries it out. Construction makes the parts, attaches the search
 * index to the store, loads the stored scan job and then starts building the index. After that a
 * call goes straight to its part, with JSON turned into typed records, or results into JSON, where
 * the two sides differ. Scans and destruction meet in the shared pause event and the worker
 * handle.
 */
#include "catalog/catalogue.hpp"

#include "catalog/cache/cache_eviction.hpp"
#include "catalog/cache/cache_statistics.hpp"
#include "catalog/cache/previews.hpp"
#include "catalog/catalogue_summary.hpp"
#include "catalog/records/clip_records.hpp"
#include "catalog/records/curation.hpp"
#include "catalog/records/search_text.hpp"
#include "catalog/scan/analysis.hpp"
#include "catalog/scan/inventory.hpp"
#include "catalog/scan/offline_cleanup.hpp"
#include "catalog/scan/registration.hpp"
#include "catalog/scan/sample_scan.hpp"
#include "catalog/scan/scan_controls.hpp"
#include "catalog/scan/scan_job.hpp"
#include "catalog/search/codec_counts.hpp"
#include "catalog/search/search.hpp"
#include "catalog/search/search_index.hpp"
#include "catalog/store/backup.hpp"
#include "local_ai/client.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {

namespace {

std::shared_ptr<const local_ai::Client> client_or_default(std::shared_ptr<const local_ai::Client> client) {
  return client ? std::move(client) : std::make_shared<const local_ai::Client>();
}

// Given tools win; otherwise the workspace is taken to be the parent of the data folder, so data
// in `/work/data` leads to the tools of `/work`.
media::ToolPaths tools_or_workspace(const std::optional<media::ToolPaths>& tools, const std::string& data_folder) {
  if (tools) return *tools;
  return media::ToolPaths::in_workspace(
      platform::path_text_of(platform::filesystem_path(data_folder).parent_path()));
}

}  // namespace

// The parts in the order they are made: each uses only those before it, and
// the scan parts reach each other directly. Each part guards what it shares
// (see its header); the scan job record and the decisions over it take the
// catalogue's `lock`, preview eviction its `cache_lock`.
struct Catalogue::Parts {
  // Members are initialised in the order they are declared below, whatever the order of this list,
  // so the two must be kept alike. `catalogue` is still under construction here and its `parts_`
  // is not set yet: only its locks and pause event may be used, never a method that forwards to a
  // part. Moving `local_ai` out of `given` leaves the media tools and the time limit intact for
  // the later initialisers.
  Parts(const std::string& data_folder, CatalogueTools given, Catalogue& catalogue)
      : local_ai(client_or_default(std::move(given.local_ai))),
        tools(tools_or_workspace(given.media, data_folder)),
        store(data_folder),
        index(store),
        job(store, catalogue.lock),
        cache_statistics(store, store.data() / "cache"),
        search(store, index, *local_ai),
        summary(store, job, cache_statistics, index),
        cache_eviction(store, cache_statistics, store.data() / "cache", catalogue.cache_lock),
        previews(store, store.data(), tools, given.preview_time_limit_seconds, cache_eviction),
        curation(store, *local_ai),
        analysis(store, job, catalogue.pause_event, *local_ai, tools),
        inventory(store, job, catalogue.pause_event),
        sample_scan(store, job, analysis),
        scan_controls(store, job, catalogue.lock, catalogue.pause_event, sample_scan, inventory, analysis),
        offline_cleanup(store, job, catalogue.lock) {
    // Attached before the build starts, so that a commit to `clips` made while the index is being
    // built is already reported to it.
    store.observe_clips(&index);
    job.load(store.stored_job());
    index.start_building();
  }

  const std::shared_ptr<const local_ai::Client> local_ai;
  const media::ToolPaths tools;
  Store store;
  SearchIndex index;  // after the store, which it reads while it lives
  ScanJob job;
  CacheStatistics cache_statistics;
  Search search;
  CatalogueSummary summary;
  // Works on the same `cache` folder as `cache_statistics`, so the figures replaced after an
  // eviction describe the folder it deleted from.
  CacheEviction cache_eviction;
  Previews previews;
  Curation curation;
  Analysis analysis;
  Inventory inventory;
  SampleScan sample_scan;
  ScanControls scan_controls;
  OfflineCleanUp offline_cleanup;
};

// Passing `*this` this early is sound because the locks and the event are declared before `parts_`
// and so exist already.
Catalogue::Catalogue(const std::string& data_folder, CatalogueTools tools)
    : parts_(std::make_unique<Parts>(data_folder, std::move(tools), *this)) {}

Catalogue::~Catalogue() {
  // The order matters: waiting without the event set would last until the scan ended by itself.
  // Both steps come before `parts_` is destroyed, since the worker runs on those parts. The wait
  // holds no `lock`, which the worker may need in order to finish.
  pause_event.set();
  worker().wait();
}

Store& Catalogue::store() { return parts_->store; }
// A const `unique_ptr` still gives mutable access to what it points to. This overload restores the
// constness for the store, so the const accessors below cannot change it by accident.
const Store& Catalogue::store() const { return parts_->store; }

const std::filesystem::path& Catalogue::data() const { return store().data(); }
const std::filesystem::path& Catalogue::db_path() const { return store().db_path(); }
const local_ai::Client& Catalogue::local_ai() const { return *parts_->local_ai; }
const media::ToolPaths& Catalogue::tools() const { return parts_->tools; }

void Catalogue::persist_job() { parts_->job.persist_job(); }
// A partial change and a whole record are both read by `JobRecord::from_json`; only the ScanJob
// method called decides whether members absent from the JSON are kept, as here, or dropped, as in
// `replace_job`.
void Catalogue::update_job(const Json& changes) { parts_->job.update_job(JobRecord::from_json(changes)); }
void Catalogue::replace_job(Json record) { parts_->job.replace_job(JobRecord::from_json(record)); }
Json Catalogue::job() const { return parts_->job.job(); }
Json Catalogue::job_summary() const { return parts_->job.job_summary(); }

void Catalogue::start_worker(std::function<void()> body) { parts_->job.start_worker(std::move(body)); }
BackgroundTask Catalogue::worker() const { return parts_->job.worker(); }
bool Catalogue::worker_alive() const { return parts_->job.worker_alive(); }

Json Catalogue::clip(const std::string& clip_id) { return find_clip(store(), clip_id); }

std::filesystem::path Catalogue::cache(const Json& clip) const { return clip_cache_folder(store().data(), clip); }

// Static, like `search_text`: the result depends on the arguments alone, so it can be had for a
// record without a catalogue at hand.
Json Catalogue::public_view(const Json& clip) { return public_clip_view(clip); }

std::string Catalogue::search_text(const Json& clip, const std::optional<Json>& ai, const std::optional<Json>& overrides) {
  return clip_search_text(clip, ai, overrides);
}

Json Catalogue::state() { return parts_->summary.state(); }

Json Catalogue::cache_stats(bool force) { return parts_->cache_statistics.cache_stats(force); }
void Catalogue::mark_cache_stale() { parts_->cache_statistics.mark_cache_stale(); }

std::int64_t Catalogue::trim_previews(const std::optional<std::string>& keep) {
  return parts_->cache_eviction.trim_previews(keep);
}
std::int64_t Catalogue::set_preview_budget(const Json& gb) { return parts_->cache_eviction.set_preview_budget(gb); }
std::string Catalogue::preview(const std::string& clip_id) { return parts_->previews.preview(clip_id); }

void Catalogue::favourite(const std::string& clip_id, const Json& value) { parts_->curation.favourite(clip_id, value); }
void Catalogue::edit(const std::string& clip_id, const Json& values) { parts_->curation.edit(clip_id, values); }

Json Catalogue::browse(const BrowseRequest& request) { return parts_->search.browse(request); }
std::string Catalogue::browse_text(const BrowseRequest& request) { return parts_->search.browse_text(request); }
Json Catalogue::similar(const std::string& clip_id, std::int64_t offset, std::int64_t page_size) {
  return parts_->search.similar(clip_id, offset, page_size);
}
Json Catalogue::duplicates(const std::string& location) { return parts_->search.duplicates(location); }
Json Catalogue::codecs() { return codec_counts(store()); }
std::size_t Catalogue::search_index_bytes() { return parts_->index.bytes(); }

std::vector<std::string> Catalogue::result_ids(const BrowseRequest& request) {
  return parts_->search.result_ids(request);
}
// Goes to the store, not to the search part that supplied the ids. The two calls are separate, so
// a clip removed after `result_ids` makes this one fail with InvalidInput instead of being left
// out.
std::vector<ExportClip> Catalogue::export_clips(const std::vector<std::string>& ids) {
  return read_export_clips(parts_->store, ids);
}

// `limit`, `exclusions` and `full` go on as raw JSON; nothing is checked at this level, so the
// rules for them belong in ScanControls.
void Catalogue::start_scan(const std::string& root, const Json& limit, const Json& exclusions, const Json& full) {
  parts_->scan_controls.start_scan(root, limit, exclusions, full);
}
void Catalogue::pause() { parts_->scan_controls.pause(); }
void Catalogue::resume(bool retry) { parts_->scan_controls.resume(retry); }
void Catalogue::end_scan() { parts_->scan_controls.end_scan(); }

std::string Catalogue::_register(sqlite::Connection& db, const std::string& path, const std::string& root) {
  return register_clip(db, path, root);
}
void Catalogue::_discover(const std::string& root, std::int64_t limit, const std::vector<std::string>& exclusions) {
  parts_->sample_scan.run(root, limit, exclusions);
}
// Unlike `_discover` it takes no root or exclusions: the inventory has only the store, the job
// record and the pause event to go by, so the job must be set up before this runs.
void Catalogue::_discover_full() { parts_->inventory.run(); }
void Catalogue::_process() { parts_->analysis.run(); }
void Catalogue::process_clip(const Json& clip) { parts_->analysis.process_clip(clip); }

std::string Catalogue::backup() { return backup_database(store()); }

Json Catalogue::offline_clips() {
  // Starts as an array, not as a null value, so that a catalogue without offline clips still
  // answers with an empty list and a total of 0.
  Json locations = Json::array();
  std::int64_t total = 0;
  for (const auto& location : parts_->offline_cleanup.locations()) {
    locations.push_back({{"location", location.location}, {"count", location.count}});
    // Summed from the same list that is returned, so the total agrees with the entries even if a
    // scan writes meanwhile: counts of 3 and 2 give 5.
    total += location.count;
  }
  return {{"total", total}, {"locations", std::move(locations)}};
}

Json Catalogue::remove_offline_clips(const std::vector<std::string>& locations) {
  // A failure leaves as an exception before any JSON is made, so an answer with `removed` and
  // `backup` means that the removal returned normally.
  CleanUpResult result = parts_->offline_cleanup.remove(locations);
  return {{"removed", result.removed}, {"backup", result.backup}};
}

}  // namespace kestrin::catalog
