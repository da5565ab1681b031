/*
 * Builds a complete `clips` row for a real media file, without running a scan. The columns come
 * from the same media functions that identify, probe and sample a file, except for fixed values
 * such as the description. The row is returned as JSON, so a test can change columns before
 * insert_clip_row writes it.
 */
#include "support/catalog/sampled_clips.hpp"

#include <filesystem>

#include "core/clock.hpp"
#include "media/frames.hpp"
#include "media/identity.hpp"
#include "media/path_text.hpp"
#include "media/probe.hpp"
#include "support/catalog/clip_rows.hpp"

namespace kestrin::testing_support {

Json sampled_clip_columns(const media::ToolPaths& tools, const std::string& data_folder,
                          const SampledClipRequest& request) {
  const media::FileState state = media::fingerprint(request.path);
  // value() requires a result, so the clip has to lie below `request.root`.
  const std::string relative = media::relative_path_text(request.path, request.root).value();
  const auto names = media::path_components(relative);
  Json metadata = media::probe(tools, request.path);
  Json columns = Json::object();
  columns["id"] = media::clip_id(request.path);
  columns["path"] = request.path;
  columns["root"] = request.root;
  columns["relative_path"] = relative;
  columns["filename"] = media::last_name(request.path);
  // The first folder below the root, or the root's own name for a clip directly in it:
  // "harbour/a.mp4" gives "harbour".
  columns["location"] = names.size() > 1 ? names.front() : media::last_name(request.root);
  columns["size"] = state.size;
  columns["modified_ns"] = state.modified_ns;
  columns["fingerprint"] = state.fingerprint;
  columns["status"] = "ready";
  // Nested data is stored as JSON text in a single column.
  columns["metadata"] = to_json_text(metadata);
  // Without frames the column is left out of the row altogether, not set to an empty list.
  if (request.with_frames) {
    std::string cache = (std::filesystem::path(data_folder) / "cache" / state.fingerprint).string();
    columns["frame_times"] = to_json_text(Json(media::extract_frames(tools, request.path, cache, metadata)));
  }
  columns["ai"] = to_json_text(Json{{"title", "Boats in a harbour at dusk"},
                                    {"description", "Small boats rest on calm water."},
                                    {"keywords", {"boats", "harbour", "dusk"}},
                                    {"shot_type", "ground"}});
  columns["favourite"] = 0;
  columns["updated"] = wall_seconds();
  return columns;
}

void insert_clip_row(catalog::Catalogue& catalogue, const Json& row) {
  // Calls the overload for a connection, with its default verb INSERT.
  catalogue.connect(catalog::Access::write, [&](catalog::sqlite::Connection& db) { insert_clip_row(db, row); });
}

}  // namespace kestrin::testing_support
