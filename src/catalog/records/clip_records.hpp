#pragma once
// Looking up clip records and the public view of one.
#include <filesystem>
#include <string>

#include "catalog/store/store.hpp"
#include "core/json.hpp"

namespace kestrin::catalog {

// The clip record (all columns) with that id; NotFound "Clip not found".
Json find_clip(Store& store, const std::string& clip_id);

// `cache/<fingerprint>` in the data folder; nothing is read or created.
std::filesystem::path clip_cache_folder(const std::filesystem::path& data, const Json& clip);

// The JSON object the API returns for a clip record: the columns but
// `embedding`, the JSON columns decoded, and the merged `title`,
// `description`, `keywords` and `shot_type`.
Json public_clip_view(const Json& clip);

// The columns public_clip_view reads, for a SELECT: a page of views need not
// copy each row's embedding, some 16 KB of text.
extern const char* const PUBLIC_VIEW_COLUMNS;

// The public view of the current row of `row`, a statement that selects
// PUBLIC_VIEW_COLUMNS, appended to `out` as to_json_text writes it, without
// building the view first.
void write_public_clip_view(std::string& out, const sqlite::Statement& row);

}  // namespace kestrin::catalog
