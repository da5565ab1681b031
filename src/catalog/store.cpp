#include "catalog/store.hpp"

#include <chrono>

#include "platform/file_system.hpp"
#include "platform/folders.hpp"

namespace kestrin::catalog {
namespace {

constexpr std::chrono::milliseconds BUSY_TIMEOUT{15000};

void roll_back_quietly(sqlite::Connection& db) noexcept {
  // The original failure is what matters; closing the connection discards the
  // transaction anyway if this fails too.
  if (db.autocommit()) return;
  try {
    db.execute("ROLLBACK");
  } catch (...) {
  }
}

std::filesystem::path created_folder(const std::string& text) {
  platform::create_folders(text);
  return platform::filesystem_path(text);
}

}  // namespace

Store::Store(const std::string& data_folder)
    : data_(created_folder(data_folder)), db_path_(data_ / "catalogue.sqlite3") {
  copy_before_upgrade();
  create_schema();
  anchor_.emplace(open_connection());
}

sqlite::Connection Store::open_connection() const {
  sqlite::Connection db(platform::path_text_of(db_path_));
  db.set_busy_timeout(BUSY_TIMEOUT);
  db.query_value("PRAGMA journal_mode=WAL");
  // In WAL mode a commit is safe from a crash of the process as soon as it is
  // in the log; only a power cut can lose the last commits, never tear one.
  // Syncing the log at every commit (FULL) would cost a disk flush per file
  // in an inventory that commits each file on its own.
  db.execute("PRAGMA synchronous=NORMAL");
  return db;
}

void Store::run_transaction(sqlite::Connection& db, Access access,
                            const std::function<void(sqlite::Connection&)>& block) {
  db.execute(access == Access::write ? "BEGIN IMMEDIATE" : "BEGIN");
  try {
    block(db);
    db.execute("COMMIT");
  } catch (...) {
    roll_back_quietly(db);
    throw;
  }
}

}  // namespace kestrin::catalog
