// The database file: its copy before an upgrade and its schema.
#include <array>

#include "catalog/store/store.hpp"
#include "catalog/store/database_copy.hpp"
#include "catalog/store/upgrade_step.hpp"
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

// The steps after version 2, in the order they are made; each is committed
// by itself. A new step is one more entry here.
const UpgradeStep* const UPGRADE_STEPS[] = {
    &STILL_HASHES_STEP,
};

// The first step a catalogue lacks; none for a catalogue without table
// `clips`, which is new and gains everything from the schema.
const UpgradeStep* first_step_lacking(sqlite::Connection& db) {
  if (db.query_value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'clips'").get<std::int64_t>() ==
      0)
    return nullptr;
  for (const UpgradeStep* step : UPGRADE_STEPS)
    if (!step->made(db)) return step;
  return nullptr;
}

}  // namespace

void Store::copy_before_upgrade() {
  if (!std::filesystem::exists(db_path_)) return;
  // A plain connection: switching the journal mode would already change the
  // file that is about to be preserved.
  sqlite::Connection db(platform::path_text_of(db_path_), false);
  Json version = db.query_value("PRAGMA user_version");
  std::string before = "before-0.2-";
  if (version.get<std::int64_t>() >= SCHEMA_VERSION) {
    const UpgradeStep* lacking = first_step_lacking(db);
    if (!lacking) return;
    before = std::string("before-") + lacking->name + "-";
  }
  auto name = before + std::to_string(unique_nanoseconds()) + ".sqlite3";
  copy_database(db, backups_folder(data_) / name);
}

void Store::create_schema() {
  sqlite::Connection db = open_connection();
  for (const char* statement : SCHEMA) db.execute(statement);
  for (const UpgradeStep* step : UPGRADE_STEPS) {
    db.execute("BEGIN IMMEDIATE");
    try {
      if (!step->made(db)) step->make(db, data_);
      db.execute("COMMIT");
    } catch (...) {
      db.execute("ROLLBACK");
      throw;
    }
  }
  db.execute("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
  Json stored = db.query_value("SELECT value FROM settings WHERE key = 'job'");
  if (!stored.is_null()) stored_job_ = stored.get<std::string>();
}

}  // namespace kestrin::catalog
