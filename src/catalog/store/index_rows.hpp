#pragma once
// Names of the table of what the search index keeps of each clip beside its
// vector (see the schema step that makes it), for the search index that
// reads and writes its rows.
#include <string_view>

#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog::index_rows {

// The triggers that drop a clip's kept row whenever its row of `clips` is
// inserted, changed in any column, or deleted. Their statements touch only
// `clip_index_rows`, never `clips`.
inline constexpr const char* ON_INSERT = "clip_index_rows_drop_on_insert";
inline constexpr const char* ON_UPDATE = "clip_index_rows_drop_on_update";
inline constexpr const char* ON_DELETE = "clip_index_rows_drop_on_delete";
// Whether a statement shown to the hook of writing statements (a trigger's
// start, "-- TRIGGER <name>", or one of its statements, "-- <text>") belongs
// to these triggers.
bool is_trigger_statement(std::string_view shown);

// Whether the table and all three triggers are there: only then is a kept
// row known to match its clip.
bool available(sqlite::Connection& db);

}  // namespace kestrin::catalog::index_rows
