#include "catalog/catalogue.hpp"

#include "catalog/backup.hpp"
#include "catalog/clip_records.hpp"
#include "catalog/summary.hpp"

namespace kestrin::catalog {

Catalogue::Catalogue(const std::string& data_folder)
    : store_(data_folder), job_(store_, lock), cache_statistics_(store_, store_.data() / "cache") {
  job_.load(store_.stored_job());
}

Json Catalogue::clip(const std::string& clip_id) { return find_clip(store_, clip_id); }

std::filesystem::path Catalogue::cache(const Json& clip) const { return clip_cache_folder(store_.data(), clip); }

Json Catalogue::public_view(const Json& clip) { return public_clip_view(clip); }

Json Catalogue::state() { return catalogue_summary(store_, job_, cache_statistics_); }

std::string Catalogue::backup() { return backup_database(store_); }

}  // namespace kestrin::catalog
