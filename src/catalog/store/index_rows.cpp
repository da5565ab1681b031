/*
 * Binds the kept_table checks to clip_index_rows, whose name must stay the prefix of the header's
 * trigger names.
 */
#include "catalog/store/index_rows.hpp"

#include "catalog/store/kept_table.hpp"

namespace kestrin::catalog::index_rows {

bool available(sqlite::Connection& db) { return kept_table::available(db, "clip_index_rows"); }

bool is_trigger_statement(std::string_view shown) { return kept_table::is_trigger_statement(shown, "clip_index_rows"); }

}  // namespace kestrin::catalog::index_rows
