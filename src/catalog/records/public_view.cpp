// The JSON object the API returns for one clip record.
#include <array>

#include "catalog/records/clip_details.hpp"
#include "catalog/records/clip_records.hpp"
#include "core/json_member.hpp"

namespace kestrin::catalog {
namespace {

// The column members of the view, in order; `embedding` is never shown.
constexpr std::array VIEW_COLUMNS = {
    "id",          "path",     "root",     "relative_path", "filename", "location",
    "size",        "modified_ns", "fingerprint", "status",   "metadata", "frame_times",
    "ai",          "overrides", "favourite", "error",        "seconds",  "updated",
};

bool present_and_not_empty(const Json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return false;
  return !(found->is_string() && found->get_ref<const std::string&>().empty());
}

Json value_or(const Json& object, const char* name, Json fallback) {
  auto found = object.find(name);
  return found == object.end() || found->is_null() ? fallback : *found;
}

// The file name without the part from its last dot on; a leading dot starts
// no extension (".mov" stays ".mov").
std::string without_extension(const std::string& filename) {
  auto dot = filename.rfind('.');
  if (dot == std::string::npos || dot == 0) return filename;
  return filename.substr(0, dot);
}

bool is_set(const Json& flag) {
  if (flag.is_boolean()) return flag.get<bool>();
  if (flag.is_number()) return flag.get<double>() != 0;
  return false;
}

}  // namespace

const char* const PUBLIC_VIEW_COLUMNS =
    "id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, status, metadata, "
    "frame_times, ai, overrides, favourite, error, seconds, updated, offline, last_seen";

Json public_clip_view(const Json& clip) {
  // The columns, then title, description, keywords, shot_type, offline and
  // last_seen.
  Json view = json_object_with_room(VIEW_COLUMNS.size() + 6);
  for (const char* column : VIEW_COLUMNS) view[column] = json_member_or_null(clip, column);

  view["metadata"] = decoded_column(view["metadata"], Json::object());
  view["frame_times"] = decoded_column(view["frame_times"], Json::array());
  view["ai"] = decoded_column(view["ai"], Json::object());
  view["overrides"] = decoded_column(view["overrides"], Json::object());

  // Copies, not references: adding members below may move the view's storage.
  const Json ai = view["ai"];
  Json details = merged_details(ai, view["overrides"]);

  const Json filename = view["filename"];
  view["title"] = present_and_not_empty(details, "title")
                      ? details["title"]
                      : Json(without_extension(filename.is_string() ? filename.get<std::string>() : ""));
  view["description"] = value_or(details, "description", "");
  view["keywords"] = value_or(details, "keywords", Json::array());
  // Overrides never carry a shot type: the model's stands, or none was given.
  view["shot_type"] = value_or(ai.is_object() ? ai : Json::object(), "shot_type", "uncertain");
  view["favourite"] = is_set(view["favourite"]);
  // Offline footage: whether a scan found the file gone, and when one last
  // found it.
  view["offline"] = is_set(json_member_or_null(clip, "offline"));
  view["last_seen"] = json_member_or_null(clip, "last_seen");
  return view;
}

}  // namespace kestrin::catalog
