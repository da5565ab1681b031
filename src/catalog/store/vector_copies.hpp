#pragma once
// Names of the table of kept search vectors (see the schema step that makes
// it), for the search index that reads and writes its rows.
#include <string_view>

#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog::vector_copies {

// The triggers that drop a clip's kept vector when its row changes. Their
// statements touch only `clip_vectors`, never `clips`.
inline constexpr const char* ON_INSERT = "clip_vectors_drop_on_insert";
inline constexpr const char* ON_UPDATE = "clip_vectors_drop_on_update";
inline constexpr const char* ON_DELETE = "clip_vectors_drop_on_delete";
// Whether a statement shown to the hook of writing statements (a trigger's
// start, "-- TRIGGER <name>", or one of its statements, "-- <text>") belongs
// to these triggers.
bool is_trigger_statement(std::string_view shown);

// Whether the table and all three triggers are there: only then is a kept
// vector known to match its clip. A catalogue whose version number came from
// another program's steps may lack them.
bool available(sqlite::Connection& db);

}  // namespace kestrin::catalog::vector_copies
