#include "catalog/store/index_rows.hpp"

namespace kestrin::catalog::index_rows {

bool available(sqlite::Connection& db) {
  Json found = db.query_value(
      "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'clip_index_rows') OR "
      "(type = 'trigger' AND tbl_name = 'clips' AND name IN (?, ?, ?))",
      {ON_INSERT, ON_UPDATE, ON_DELETE});
  return found.get<std::int64_t>() == 4;
}

bool is_trigger_statement(std::string_view shown) {
  return shown.starts_with("-- TRIGGER clip_index_rows_drop_on_") ||
         shown.starts_with("-- DELETE FROM clip_index_rows WHERE ");
}

}  // namespace kestrin::catalog::index_rows
