#include "catalog/records/clip_records.hpp"

#include "core/errors.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {

Json find_clip(Store& store, const std::string& clip_id) {
  auto row = store.connect(Access::read, [&](sqlite::Connection& db) {
    return db.query_row("SELECT * FROM clips WHERE id = ?", {clip_id});
  });
  if (!row) throw NotFound("Clip not found");
  return std::move(*row);
}

std::filesystem::path clip_cache_folder(const std::filesystem::path& data, const Json& clip) {
  return data / "cache" / platform::filesystem_path(clip.at("fingerprint").get_ref<const std::string&>());
}

}  // namespace kestrin::catalog
