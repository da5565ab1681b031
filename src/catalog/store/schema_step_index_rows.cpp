// Upgrade step: table `clip_index_rows`, what the search index derives from a
// clip's row besides its vector (the words of its search text, its filter
// values and its share of the summary's figures), so that opening the
// catalogue neither parses each clip's description nor reads the columns
// that lie behind its 16 KB embedding.
//
// A kept row is only ever trusted while its clip's row is unchanged: the
// triggers, which every connection runs (an older program's too), drop it in
// the same transaction as any insert of the clip, any change of any of its
// columns, and its deletion. What the rows hold is written by the search
// index and named in catalog/store/index_rows.hpp.
#include "catalog/store/index_rows.hpp"
#include "catalog/store/schema_steps.hpp"

namespace kestrin::catalog {
namespace {

void add_index_rows(sqlite::Connection& db) {
  db.execute("CREATE TABLE IF NOT EXISTS clip_index_rows (id TEXT PRIMARY KEY, form INTEGER NOT NULL, row BLOB NOT NULL)");
  db.execute("CREATE TRIGGER IF NOT EXISTS " + std::string(index_rows::ON_INSERT) +
             " AFTER INSERT ON clips BEGIN DELETE FROM clip_index_rows WHERE id = NEW.id; END");
  db.execute("CREATE TRIGGER IF NOT EXISTS " + std::string(index_rows::ON_UPDATE) +
             " AFTER UPDATE ON clips BEGIN DELETE FROM clip_index_rows WHERE id IN (OLD.id, NEW.id); END");
  db.execute("CREATE TRIGGER IF NOT EXISTS " + std::string(index_rows::ON_DELETE) +
             " AFTER DELETE ON clips BEGIN DELETE FROM clip_index_rows WHERE id = OLD.id; END");
}

}  // namespace

SchemaStep index_rows_step() {
  return {"what the search index keeps of each clip beside its vector, dropped with any change of the clip",
          add_index_rows};
}

}  // namespace kestrin::catalog
