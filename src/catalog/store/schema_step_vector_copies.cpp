// Upgrade step: table `clip_vectors`, the search vector of a clip in the
// compact form the search index holds, so that opening the catalogue reads a
// few bytes per clip instead of parsing some 16 KB of numbers from text.
//
// A kept vector is only ever trusted while its clip's embedding is unchanged:
// the triggers, which every connection runs (an older program's too), drop it
// in the same transaction as any insert of the clip, any change of its id or
// embedding, and its deletion. What the rows hold is written by the search
// index and named in catalog/store/vector_copies.hpp.
#include "catalog/store/schema_steps.hpp"
#include "catalog/store/vector_copies.hpp"

namespace kestrin::catalog {
namespace {

void add_vector_copies(sqlite::Connection& db) {
  db.execute(
      "CREATE TABLE IF NOT EXISTS clip_vectors (id TEXT PRIMARY KEY, form INTEGER NOT NULL, vector BLOB NOT NULL)");
  db.execute("CREATE TRIGGER IF NOT EXISTS " + std::string(vector_copies::ON_INSERT) +
             " AFTER INSERT ON clips BEGIN DELETE FROM clip_vectors WHERE id = NEW.id; END");
  db.execute("CREATE TRIGGER IF NOT EXISTS " + std::string(vector_copies::ON_UPDATE) +
             " AFTER UPDATE OF id, embedding ON clips BEGIN DELETE FROM clip_vectors WHERE id IN (OLD.id, NEW.id); END");
  db.execute("CREATE TRIGGER IF NOT EXISTS " + std::string(vector_copies::ON_DELETE) +
             " AFTER DELETE ON clips BEGIN DELETE FROM clip_vectors WHERE id = OLD.id; END");
}

}  // namespace

SchemaStep vector_copies_step() { return {"compact copies of the search vectors, dropped when an embedding changes", add_vector_copies}; }

}  // namespace kestrin::catalog
