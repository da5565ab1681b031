// The database file: its copy before an upgrade and its schema.
#include <array>

#include "catalog/store/database_copy.hpp"
#include "catalog/store/schema_steps.hpp"
#include "catalog/store/store.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

// The schema of the base version, in creation order. Each is committed by itself; whatever already exists is
// left as it is, columns included.
constexpr std::array SCHEMA = {
    "CREATE TABLE IF NOT EXISTS clips ("
    "id TEXT PRIMARY KEY, "
    "path TEXT UNIQUE NOT NULL, "
    "root TEXT NOT NULL, "
    "relative_path TEXT NOT NULL, "
    "filename TEXT NOT NULL, "
    "location TEXT NOT NULL, "
    "size INTEGER NOT NULL, "
    "modified_ns INTEGER NOT NULL, "
    "fingerprint TEXT NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'pending', "
    "metadata TEXT, "
    "frame_times TEXT, "
    "ai TEXT, "
    "embedding TEXT, "
    "overrides TEXT, "
    "favourite INTEGER NOT NULL DEFAULT 0, "
    "error TEXT, "
    "seconds REAL, "
    "updated REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS clips_status ON clips(status)",
    "CREATE INDEX IF NOT EXISTS clips_order ON clips(location, relative_path, id)",
    "CREATE TABLE IF NOT EXISTS scan_queue (seq INTEGER PRIMARY KEY AUTOINCREMENT, clip_id TEXT UNIQUE NOT NULL)",
    "CREATE TABLE IF NOT EXISTS scan_folders (path TEXT PRIMARY KEY, done INTEGER NOT NULL DEFAULT 0)",
};

// The copy's name tells which upgrade it was made before: the first version's
// name for a catalogue older than it.
std::string copy_name(std::int64_t version) {
  std::string before = version < BASE_SCHEMA_VERSION ? "0.2" : "schema-" + std::to_string(current_schema_version());
  return "before-" + before + "-" + std::to_string(unique_nanoseconds()) + ".sqlite3";
}

void set_version(sqlite::Connection& db, int version) {
  db.execute("PRAGMA user_version = " + std::to_string(version));
}

}  // namespace

const std::vector<SchemaStep>& schema_steps() {
  static const std::vector<SchemaStep> steps = {
      browse_indexes_step(),
      vector_copies_step(),
      source_tags_step(),
      still_hashes_step(),
      offline_footage_step(),
      index_rows_step(),
  };
  return steps;
}

int current_schema_version() { return BASE_SCHEMA_VERSION + static_cast<int>(schema_steps().size()); }

void Store::copy_before_upgrade() {
  if (!std::filesystem::exists(db_path_)) return;
  // A plain connection: switching the journal mode would already change the
  // file that is about to be preserved.
  sqlite::Connection db(platform::path_text_of(db_path_), false);
  auto version = db.query_value("PRAGMA user_version").get<std::int64_t>();
  if (version >= current_schema_version()) return;
  copy_database(db, backups_folder(data_) / copy_name(version));
}

void Store::create_schema() {
  sqlite::Connection db = open_connection();
  auto version = db.query_value("PRAGMA user_version").get<std::int64_t>();
  for (const char* statement : SCHEMA) db.execute(statement);
  if (version < BASE_SCHEMA_VERSION) set_version(db, version = BASE_SCHEMA_VERSION);
  // A catalogue of a later version keeps its number: its steps are unknown here.
  const auto& steps = schema_steps();
  for (auto step = version - BASE_SCHEMA_VERSION; step < static_cast<std::int64_t>(steps.size()); ++step) {
    db.execute("BEGIN IMMEDIATE");
    try {
      steps[static_cast<std::size_t>(step)].run(db);
      set_version(db, BASE_SCHEMA_VERSION + static_cast<int>(step) + 1);
      db.execute("COMMIT");
    } catch (...) {
      // The step's own failure is the one to report.
      try {
        if (!db.autocommit()) db.execute("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
  }
  Json stored = db.query_value("SELECT value FROM settings WHERE key = 'job'");
  if (!stored.is_null()) stored_job_ = stored.get<std::string>();
}

}  // namespace kestrin::catalog
