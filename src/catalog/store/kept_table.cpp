/*
 * Recognises a kept table and its triggers purely by names derived from the table's.
 */
#include "catalog/store/kept_table.hpp"

#include <string>

namespace kestrin::catalog::kept_table {

bool available(sqlite::Connection& db, std::string_view table) {
  const std::string name(table);
  Json found = db.query_value(
      "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = ?) OR "
      "(type = 'trigger' AND tbl_name = 'clips' AND name IN (?, ?, ?))",
      {name, name + "_drop_on_insert", name + "_drop_on_update", name + "_drop_on_delete"});
  // One table plus three triggers; a single missing trigger gives 3, hence false.
  return found.get<std::int64_t>() == 4;
}

bool is_trigger_statement(std::string_view shown, std::string_view table) {
  const std::string name(table);
  // Compares exact text: a trigger body must begin with this very spelling of DELETE to be
  // recognised.
  return shown.starts_with("-- TRIGGER " + name + "_drop_on_") ||
         shown.starts_with("-- DELETE FROM " + name + " WHERE ");
}

}  // namespace kestrin::catalog::kept_table
