// The database file: its copy before an upgrade and its schema.
#include <array>

#include "catalog/store/store.hpp"
#include "catalog/store/database_copy.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

constexpr int SCHEMA_VERSION = 2;

// In creation order. Each is committed by itself; whatever already exists is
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

}  // namespace

void Store::copy_before_upgrade() {
  if (!std::filesystem::exists(db_path_)) return;
  // A plain connection: switching the journal mode would already change the
  // file that is about to be preserved.
  sqlite::Connection db(platform::path_text_of(db_path_), false);
  Json version = db.query_value("PRAGMA user_version");
  if (version.get<std::int64_t>() >= SCHEMA_VERSION) return;
  auto name = "before-0.2-" + std::to_string(unique_nanoseconds()) + ".sqlite3";
  copy_database(db, backups_folder(data_) / name);
}

void Store::create_schema() {
  sqlite::Connection db = open_connection();
  for (const char* statement : SCHEMA) db.execute(statement);
  db.execute("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
  Json stored = db.query_value("SELECT value FROM settings WHERE key = 'job'");
  if (!stored.is_null()) stored_job_ = stored.get<std::string>();
}

}  // namespace kestrin::catalog
