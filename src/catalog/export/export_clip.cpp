/*
 * Reads clips by id and turns each row into an ExportClip. One prepared statement is bound again
 * for each id within a single store read, and export_clip takes the details from the public view
 * of the row, but the timecode and reel from the row itself. Text and number members that are
 * missing or of another type become empty or zero, while an unknown id ends the whole read with an
 * exception.
 */
#include "catalog/export/export_clip.hpp"

#include "catalog/records/clip_records.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {
namespace {

// A null value counts as absent too, so the caller gets an empty string and no type error.
std::string clip_text_member(const Json& object, const char* name) {
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

double clip_number_member(const Json& object, const char* name) {
  auto found = object.find(name);
  return found != object.end() && found->is_number() ? found->get<double>() : 0;
}

std::int64_t clip_whole_member(const Json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_number()) return 0;
  // Whole numbers do not pass through double, which would round very large sizes. A fractional
  // value is cut toward zero: 1079.9 gives 1079.
  return found->is_number_integer() ? found->get<std::int64_t>() : static_cast<std::int64_t>(found->get<double>());
}

}  // namespace

ExportClip export_clip(const Json& record) {
  const Json view = public_clip_view(record);
  // Indexing a const object with [] requires the key to exist, so public_clip_view has to supply
  // `metadata`, `keywords` and `favourite`.
  const Json& metadata = view["metadata"];
  ExportClip clip;
  clip.id = clip_text_member(view, "id");
  clip.path = clip_text_member(view, "path");
  clip.filename = clip_text_member(view, "filename");
  clip.location = clip_text_member(view, "location");
  clip.title = clip_text_member(view, "title");
  clip.description = clip_text_member(view, "description");
  for (const Json& keyword : view["keywords"])
    if (keyword.is_string()) clip.keywords.push_back(keyword.get<std::string>());
  clip.shot_type = clip_text_member(view, "shot_type");
  clip.duration = clip_number_member(metadata, "duration");
  clip.size = clip_whole_member(view, "size");
  clip.width = clip_whole_member(metadata, "width");
  clip.height = clip_whole_member(metadata, "height");
  clip.fps = clip_number_member(metadata, "fps");
  clip.codec = clip_text_member(metadata, "codec");
  clip.favourite = view["favourite"].is_boolean() && view["favourite"].get<bool>();
  clip.source_timecode = clip_text_member(record, "source_timecode");
  clip.source_reel = clip_text_member(record, "source_reel");
  return clip;
}

std::vector<ExportClip> read_export_clips(Store& store, const std::vector<std::string>& ids) {
  return store.connect(Access::read, [&](sqlite::Connection& db) {
    // One read transaction: a scan committing meanwhile shows all or nothing.
    std::vector<ExportClip> clips;
    clips.reserve(ids.size());
    // The columns an export shows: never the embedding, the largest by far.
    sqlite::Statement row(db,
                          "SELECT id, path, filename, location, size, metadata, ai, overrides, favourite, "
                          "source_timecode, source_reel FROM clips WHERE id = ?");
    // An id given twice yields its clip twice, and an empty list yields an empty result.
    for (const std::string& id : ids) {
      row.bind({id});
      if (!row.step())
        throw InvalidInput("No clip has the id '" + id + "'. Refresh the page and choose the clips again.");
      clips.push_back(export_clip(row.row()));
    }
    return clips;
  });
}

}  // namespace kestrin::catalog
