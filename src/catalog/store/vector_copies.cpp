/*
 * Binds the shared kept-table checks to `clip_vectors`, so both answers about that table come from
 * `kept_table`.
 */
#include "catalog/store/vector_copies.hpp"

#include "catalog/store/kept_table.hpp"

namespace kestrin::catalog::vector_copies {

bool available(sqlite::Connection& db) { return kept_table::available(db, "clip_vectors"); }

bool is_trigger_statement(std::string_view shown) { return kept_table::is_trigger_statement(shown, "clip_vectors"); }

}  // namespace kestrin::catalog::vector_copies
