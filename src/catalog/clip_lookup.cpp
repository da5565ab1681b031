/*
 * Looks up a single clip row by its id and builds the cache path that belongs to a clip.
 */
#include "catalog/catalogue.hpp"
#include "platform/file_system.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {

Json Catalogue::clip(const std::string& clip_id) {
  auto row = connect(Access::read, [&](sqlite::Connection& db) {
    return db.query_row("SELECT * FROM clips WHERE id = ?", {clip_id});
  });
  if (!row) throw NotFound("Clip not found");
  return std::move(*row);
}

// The clip must hold a string `fingerprint`; `at` and `get_ref` throw otherwise.
std::filesystem::path Catalogue::cache(const Json& clip) const {
  return data_ / "cache" / platform::filesystem_path(clip.at("fingerprint").get_ref<const std::string&>());
}

}  // namespace kestrin::catalog
