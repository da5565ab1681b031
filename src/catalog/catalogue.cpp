#include "catalog/catalogue.hpp"

#include "catalog/backup.hpp"
#include "catalog/clip_records.hpp"
#include "catalog/search_text.hpp"
#include "catalog/summary.hpp"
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
      job_(store_, lock),
      cache_statistics_(store_, store_.data() / "cache"),
      cache_eviction_(store_, cache_statistics_, store_.data() / "cache", cache_lock),
      previews_(store_, store_.data(), tools_, tools.preview_time_limit_seconds, cache_eviction_),
      curation_(store_, *local_ai_) {
  job_.load(store_.stored_job());
}

Json Catalogue::clip(const std::string& clip_id) { return find_clip(store_, clip_id); }

std::filesystem::path Catalogue::cache(const Json& clip) const { return clip_cache_folder(store_.data(), clip); }

Json Catalogue::public_view(const Json& clip) { return public_clip_view(clip); }

std::string Catalogue::search_text(const Json& clip, const std::optional<Json>& ai, const std::optional<Json>& overrides) {
  return clip_search_text(clip, ai, overrides);
}

Json Catalogue::state() { return catalogue_summary(store_, job_, cache_statistics_); }

std::string Catalogue::backup() { return backup_database(store_); }

}  // namespace kestrin::catalog
