/*
 * Gives the catalogue tests a scratch data folder and ready-made clip rows. One half opens the
 * database file directly, so a test can read or plant settings without going through the
 * catalogue; the other half writes clips through the catalogue's own write connection. A clip
 * starts as a full set of default columns, the caller's columns are laid over it, and the merged
 * row is inserted.
 */
#include "catalog_fixture.hpp"
#include "support/catalog/clip_rows.hpp"

#include <algorithm>

namespace kestrin::catalog::testing {

std::vector<std::string> DataFolder::backup_names() const {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(backups())) return names;
  for (const auto& entry : std::filesystem::directory_iterator(backups()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

sqlite::Connection DataFolder::raw() const {
  // The folder has to exist first, because SQLite creates a missing database file but not a
  // missing directory.
  std::filesystem::create_directories(path());
  sqlite::Connection db(database().string());
  db.set_busy_timeout(std::chrono::seconds(15));
  return db;
}

std::optional<std::string> DataFolder::setting(const std::string& key) const {
  auto db = raw();
  Json value = db.query_value("SELECT value FROM settings WHERE key = ?", {key});
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

void DataFolder::store_setting(const std::string& key, const std::string& value) const {
  auto db = raw();
  // Creates the table when it is absent, so a setting can be planted before a catalogue has opened
  // the folder; an existing table is left as it is.
  db.execute("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {key, value});
}

namespace {

Json with_defaults(const Json& columns) {
  // The id feeds the default paths: "c1" gives "R:\Footage\A\c1.mov" and "c1.mov". Overriding
  // `root` or `location` alone does not rebuild them.
  std::string id = columns.value("id", "0123456789abcdef0123");
  Json row = {{"id", id},
              {"path", "R:\\Footage\\A\\" + id + ".mov"},
              {"root", "R:\\Footage"},
              {"relative_path", "A\\" + id + ".mov"},
              {"filename", id + ".mov"},
              {"location", "A"},
              {"size", 1000},
              {"modified_ns", 1700000000000000000LL},
              {"fingerprint", "abcdefabcdefabcdefabcdef"},
              {"status", "pending"},
              {"favourite", 0},
              {"updated", 1700000000.5}};
  for (const auto& [name, value] : columns.items()) row[name] = value;
  return row;
}

}  // namespace

void insert_clip(Catalogue& catalogue, const Json& columns) { insert_clips(catalogue, {columns}); }

void insert_clips(Catalogue& catalogue, const std::vector<Json>& rows) {
  // One write connection spans the whole loop, so the rows arrive together in a single commit.
  catalogue.connect(Access::write, [&](sqlite::Connection& db) {
    for (const Json& columns : rows) testing_support::insert_clip_row(db, with_defaults(columns));
  });
}

}  // namespace kestrin::catalog::testing
