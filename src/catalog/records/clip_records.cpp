#include "catalog/records/clip_records.hpp"

#include "core/errors.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {

Json find_clip(Store& store, const std::string& clip_id) {
  // The clip record's columns by name: the first nineteen, then whether the
  // file is offline, when it was last seen and its content fingerprint, which
  // the view and the analysis use. The file's tags are read by the parts that
  // use them.
  auto row = store.connect(Access::read, [&](sqlite::Connection& db) {
    return db.query_row(
        "SELECT id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, status, metadata, "
        "frame_times, ai, embedding, overrides, favourite, error, seconds, updated, offline, last_seen, "
        "content_fingerprint FROM clips WHERE id = ?",
        {clip_id});
  });
  if (!row) throw NotFound("Clip not found");
  return std::move(*row);
}

std::filesystem::path clip_cache_folder(const std::filesystem::path& data, const Json& clip) {
  return data / "cache" / platform::filesystem_path(clip.at("fingerprint").get_ref<const std::string&>());
}

}  // namespace kestrin::catalog
