#include "catalog/store/vector_copies.hpp"

#include <string>

namespace kestrin::catalog::vector_copies {

bool available(sqlite::Connection& db) {
  Json found = db.query_value(
      "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'clip_vectors') OR "
      "(type = 'trigger' AND tbl_name = 'clips' AND name IN (?, ?, ?))",
      {ON_INSERT, ON_UPDATE, ON_DELETE});
  return found.get<std::int64_t>() == 4;
}

bool is_trigger_statement(std::string_view shown) {
  return shown.starts_with("-- TRIGGER clip_vectors_drop_on_") || shown.starts_with("-- DELETE FROM clip_vectors WHERE ");
}

}  // namespace kestrin::catalog::vector_copies
