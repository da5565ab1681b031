// Upgrade step: the columns `source_timecode` and `source_reel` of `clips`,
// read from the file's own tags when it is analysed. Null means not read
// (a clip analysed before this step, or not yet); an empty text means the
// file carries none.
#include <set>
#include <string>

#include "catalog/store/schema_steps.hpp"

namespace kestrin::catalog {
namespace {

void add_source_tag_columns(sqlite::Connection& db) {
  std::set<std::string> columns;
  for (const auto& row : db.query("SELECT name FROM pragma_table_info('clips')"))
    columns.insert(row["name"].get<std::string>());
  for (const char* column : {"source_timecode", "source_reel"})
    if (!columns.count(column)) db.execute(std::string("ALTER TABLE clips ADD COLUMN ") + column + " TEXT");
}

}  // namespace

SchemaStep source_tags_step() { return {"the start timecode and reel name a file carries", add_source_tag_columns}; }

}  // namespace kestrin::catalog
