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

namespace {

// The values of PUBLIC_VIEW_COLUMNS, in its order.
enum ViewColumn : std::size_t {
  VIEW_FILENAME = 4,
  VIEW_METADATA = 10,
  VIEW_FRAME_TIMES,
  VIEW_AI,
  VIEW_OVERRIDES,
  VIEW_FAVOURITE,
  VIEW_OFFLINE = 18,
  VIEW_LAST_SEEN,
};
using ViewValues = std::array<Json, VIEW_COLUMNS.size() + 2>;

// The member `name` of the details, the model's `ai` with the user's
// `overrides` laid over it (see merged_details); null when neither has it.
const Json* detail_value(const Json& ai, const Json& overrides, const char* name) {
  if (overrides.is_object())
    if (auto found = overrides.find(name); found != overrides.end()) return &*found;
  if (ai.is_object())
    if (auto found = ai.find(name); found != ai.end()) return &*found;
  return nullptr;
}

// Hands each member of the view of `values` to `member(name, value)`, in
// the view's order: the columns, then title, description, keywords,
// shot_type, offline and last_seen. The values may be moved from.
template <class Member>
void view_members(ViewValues& values, Member&& member) {
  values[VIEW_METADATA] = decoded_column(values[VIEW_METADATA], Json::object());
  values[VIEW_FRAME_TIMES] = decoded_column(values[VIEW_FRAME_TIMES], Json::array());
  values[VIEW_AI] = decoded_column(values[VIEW_AI], Json::object());
  values[VIEW_OVERRIDES] = decoded_column(values[VIEW_OVERRIDES], Json::object());
  const Json& ai = values[VIEW_AI];
  const Json& overrides = values[VIEW_OVERRIDES];

  // Taken before the columns are handed on.
  const Json* title = detail_value(ai, overrides, "title");
  const Json& filename = values[VIEW_FILENAME];
  Json shown_title = title && !title->is_null() && !(title->is_string() && title->get_ref<const std::string&>().empty())
                         ? *title
                         : Json(without_extension(filename.is_string() ? filename.get<std::string>() : ""));
  const Json* description = detail_value(ai, overrides, "description");
  Json shown_description = description && !description->is_null() ? *description : Json("");
  const Json* keywords = detail_value(ai, overrides, "keywords");
  Json shown_keywords = keywords && !keywords->is_null() ? *keywords : Json::array();
  // Overrides never carry a shot type: the model's stands, or none was given.
  const Json* shot_type = ai.is_object() ? json_member(ai, "shot_type") : nullptr;
  Json shown_shot_type = shot_type && !shot_type->is_null() ? *shot_type : Json("uncertain");
  Json favourite = is_set(values[VIEW_FAVOURITE]);
  // Offline footage: whether a scan found the file gone, and when one last
  // found it.
  Json offline = is_set(values[VIEW_OFFLINE]);

  for (std::size_t column = 0; column < VIEW_COLUMNS.size(); ++column)
    member(VIEW_COLUMNS[column], column == VIEW_FAVOURITE ? favourite : values[column]);
  member("title", shown_title);
  member("description", shown_description);
  member("keywords", shown_keywords);
  member("shot_type", shown_shot_type);
  member("offline", offline);
  member("last_seen", values[VIEW_LAST_SEEN]);
}

}  // namespace

Json public_clip_view(const Json& clip) {
  ViewValues values;
  for (std::size_t column = 0; column < VIEW_COLUMNS.size(); ++column)
    values[column] = json_member_or_null(clip, VIEW_COLUMNS[column]);
  values[VIEW_OFFLINE] = json_member_or_null(clip, "offline");
  values[VIEW_LAST_SEEN] = json_member_or_null(clip, "last_seen");
  Json view = json_object_with_room(values.size() + 4);
  auto& members = view.get_ref<Json::object_t&>();
  view_members(values, [&](const char* name, Json& value) { members.emplace(name, std::move(value)); });
  return view;
}

void write_public_clip_view(std::string& out, const sqlite::Statement& row) {
  ViewValues values;
  for (std::size_t column = 0; column < values.size(); ++column) values[column] = row.value(static_cast<int>(column));
  out += '{';
  bool first = true;
  view_members(values, [&](const char* name, const Json& value) {
    if (!first) out += ", ";
    first = false;
    append_json_string(out, name);
    out += ": ";
    append_json_text(out, value);
  });
  out += '}';
}

}  // namespace kestrin::catalog
