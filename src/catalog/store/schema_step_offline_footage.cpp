// Upgrade step: what offline and moved footage need of each clip.
//   offline              1 while a scan that listed the clip's folder found
//                        its file gone; 0 otherwise
//   last_seen            wall-clock seconds when a scan last found the file
//   content_fingerprint  the file's content fingerprint (size, first and last
//                        megabytes), taken when the clip is analysed
// and a partial index of the offline clips by size, which is where a moved
// file is looked for. A catalogue from before the step starts with nothing
// offline, each clip last seen when it was last updated.
#include <set>
#include <string>

#include "catalog/store/schema_steps.hpp"

namespace kestrin::catalog {
namespace {

struct OfflineFootageColumn {
  const char* name;
  const char* definition;
};

constexpr OfflineFootageColumn OFFLINE_FOOTAGE_COLUMNS[] = {
    {"offline", "INTEGER NOT NULL DEFAULT 0"},
    {"last_seen", "REAL"},
    {"content_fingerprint", "TEXT"},
};

std::set<std::string> existing_clip_columns(sqlite::Connection& db) {
  std::set<std::string> columns;
  for (const auto& row : db.query("SELECT name FROM pragma_table_info('clips')"))
    columns.insert(row["name"].get<std::string>());
  return columns;
}

void add_offline_footage(sqlite::Connection& db) {
  std::set<std::string> columns = existing_clip_columns(db);
  for (const auto& column : OFFLINE_FOOTAGE_COLUMNS)
    if (!columns.count(column.name))
      db.execute(std::string("ALTER TABLE clips ADD COLUMN ") + column.name + " " + column.definition);
  // The best that is known of an older catalogue: a clip is updated when a
  // scan registers it and when its analysis, which reads the file, ends.
  if (columns.count("updated")) db.execute("UPDATE clips SET last_seen = updated WHERE last_seen IS NULL");
  db.execute("CREATE INDEX IF NOT EXISTS clips_offline ON clips(size) WHERE offline = 1");
}

}  // namespace

SchemaStep offline_footage_step() { return {"offline and moved footage", add_offline_footage}; }

}  // namespace kestrin::catalog
