#include "catalog/catalogue.hpp"

#include "catalog/records/clip_records.hpp"
#include "catalog/records/search_text.hpp"
#include "catalog/scan/registration.hpp"
#include "catalog/store/backup.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {

namespace {

std::shared_ptr<const local_ai::Client> client_or_default(std::shared_ptr<const local_ai::Client> client) {
  return client ? std::move(client) : std::make_shared<const local_ai::Client>();
}

}  // namespace

Catalogue::Catalogue(const std::string& data_folder, CatalogueTools tools)
    : local_ai_(client_or_default(std::move(tools.local_ai))),
      tools_(tools.media ? *tools.media
                         : media::ToolPaths::in_workspace(
                               platform::path_text_of(platform::filesystem_path(data_folder).parent_path()))),
      store_(data_folder),
      index_(store_),
      job_(store_, lock),
      cache_statistics_(store_, store_.data() / "cache"),
      search_(store_, index_, *local_ai_),
      summary_(store_, job_, cache_statistics_, index_),
      cache_eviction_(store_, cache_statistics_, store_.data() / "cache", cache_lock),
      previews_(store_, store_.data(), tools_, tools.preview_time_limit_seconds, cache_eviction_),
      curation_(store_, *local_ai_),
      analysis_(store_, job_, pause_event, *local_ai_, tools_,
                [](const Json& clip, const Json& ai) { return Catalogue::search_text(clip, ai); }),
      inventory_(store_, job_, pause_event),
      sample_scan_(store_, job_, [this] { _process(); }),
      scan_controls_(store_, job_, lock, pause_event, inventory_,
                     ScanWorkers{[this](const std::string& root, std::int64_t limit,
                                        const std::vector<std::string>& exclusions) {
                                   _discover(root, limit, exclusions);
                                 },
                                 [this] { _discover_full(); }, [this] { _process(); }}) {
  store_.observe_clips(&index_);
  job_.load(store_.stored_job());
  index_.start_building();
}

Catalogue::~Catalogue() {
  pause_event.set();
  worker().wait();
}

void Catalogue::start_scan(const std::string& root, const Json& limit, const Json& exclusions, const Json& full) {
  scan_controls_.start_scan(root, limit, exclusions, full);
}

void Catalogue::pause() { scan_controls_.pause(); }

void Catalogue::resume(bool retry) { scan_controls_.resume(retry); }

void Catalogue::end_scan() { scan_controls_.end_scan(); }

std::string Catalogue::_register(sqlite::Connection& db, const std::string& path, const std::string& root) {
  return register_clip(db, path, root);
}

void Catalogue::_discover(const std::string& root, std::int64_t limit, const std::vector<std::string>& exclusions) {
  sample_scan_.run(root, limit, exclusions);
}

void Catalogue::_discover_full() { inventory_.run(); }

void Catalogue::_process() { analysis_.run(); }

void Catalogue::process_clip(const Json& clip) { analysis_.process_clip(clip); }

Json Catalogue::clip(const std::string& clip_id) { return find_clip(store_, clip_id); }

std::filesystem::path Catalogue::cache(const Json& clip) const { return clip_cache_folder(store_.data(), clip); }

Json Catalogue::public_view(const Json& clip) { return public_clip_view(clip); }

std::string Catalogue::search_text(const Json& clip, const std::optional<Json>& ai, const std::optional<Json>& overrides) {
  return clip_search_text(clip, ai, overrides);
}

std::string Catalogue::backup() { return backup_database(store_); }

}  // namespace kestrin::catalog
