#pragma once
// A table that keeps, per clip, something derived from the clip's row of
// `clips`, and three triggers named <table>_drop_on_insert, _on_update and
// _on_delete that drop a clip's kept row whenever its row changes.
#include <string_view>

#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog::kept_table {

// Whether the table and all three of its triggers are there: only then is a
// kept row known to match its clip. A catalogue whose version number came
// from another program's steps may lack them.
bool available(sqlite::Connection& db, std::string_view table);

// Whether a statement shown to the hook of writing statements (a trigger's
// start, "-- TRIGGER <name>", or one of its statements, "-- <text>") belongs
// to the table's triggers.
bool is_trigger_statement(std::string_view shown, std::string_view table);

}  // namespace kestrin::catalog::kept_table
