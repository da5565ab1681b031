#include "catalog/records/curation.hpp"

#include <algorithm>

#include "catalog/records/clip_records.hpp"
#include "catalog/records/search_text.hpp"
#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/json_member.hpp"
#include "core/text.hpp"

namespace kestrin::catalog {
namespace {

bool is_text_of_at_most(const Json& value, size_t length) {
  return value.is_string() && code_point_count(value.get_ref<const std::string&>()) <= length;
}

// The three fields checked in order, each with its own message.
Json checked_overrides(const Json& values) {
  const Json title = json_member_or_null(values, "title");
  if (!is_text_of_at_most(title, MAX_TITLE_LENGTH) || is_blank(title.get_ref<const std::string&>()))
    throw InvalidInput("Enter a title of 1\u2013180 characters.");
  const Json description = json_member_or_null(values, "description");
  if (!is_text_of_at_most(description, MAX_DESCRIPTION_LENGTH))
    throw InvalidInput("Description must be at most 1,600 characters.");
  const Json keywords = json_member_or_null(values, "keywords");
  if (!keywords.is_array() || keywords.size() > MAX_KEYWORDS ||
      !std::all_of(keywords.begin(), keywords.end(),
                   [](const Json& keyword) { return is_text_of_at_most(keyword, MAX_KEYWORD_LENGTH); }))
    throw InvalidInput("Use up to 30 keywords, each at most 60 characters.");

  Json overrides = Json::object();
  overrides["title"] = trim(title.get_ref<const std::string&>());
  overrides["description"] = trim(description.get_ref<const std::string&>());
  overrides["keywords"] = keywords;  // order, case, spaces, empties and repeats as the user sent them
  return overrides;
}

// A clip removed between the lookup and the write is not there to change.
void require_changed(std::int64_t rows) {
  if (rows == 0) throw NotFound("Clip not found");
}

}  // namespace

Curation::Curation(Store& store, const local_ai::Client& local_ai) : store_(store), local_ai_(local_ai) {}

void Curation::favourite(const std::string& clip_id, const Json& value) {
  find_clip(store_, clip_id);
  if (!value.is_boolean()) throw InvalidInput("Selection must be true or false.");
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    require_changed(db.execute("UPDATE clips SET favourite = ? WHERE id = ?", {value.get<bool>() ? 1 : 0, clip_id}));
  });
}

void Curation::edit(const std::string& clip_id, const Json& values) {
  const Json clip = find_clip(store_, clip_id);
  if (clip.value("status", "") != "ready")
    throw InvalidInput("Wait until this clip has finished analysis before editing its description.");
  const Json overrides = checked_overrides(values);

  // Everything that can fail comes before the one write, so a failed edit
  // leaves the clip exactly as it was.
  const local_ai::Embedding embedding = local_ai_.embed(clip_search_text(clip, std::nullopt, overrides), false);
  const std::string overrides_text = to_json_text(overrides);
  const std::string embedding_text = to_json_text(Json(embedding));
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    require_changed(db.execute("UPDATE clips SET overrides = ?, embedding = ?, updated = ? WHERE id = ?",
                               {overrides_text, embedding_text, wall_seconds(), clip_id}));
  });
}

}  // namespace kestrin::catalog
