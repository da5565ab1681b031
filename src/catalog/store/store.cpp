#include "catalog/store/store.hpp"

#include <chrono>
#include <stdexcept>

#include "catalog/store/clip_change_log.hpp"

#include "platform/file_system.hpp"
#include "platform/folders.hpp"

namespace kestrin::catalog {
namespace {

constexpr std::chrono::milliseconds BUSY_TIMEOUT{15000};
// Idle reading connections kept, at most: enough for the request threads of
// a busy page, while each one's page cache (2 MB at most) stays bounded.
constexpr std::size_t KEPT_READERS = 16;
// A kept connection whose statement cache grew past this many texts is
// closed instead, so that statements written with values in their text can
// never pile up.
constexpr std::size_t KEPT_STATEMENTS = 256;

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

void Store::observe_clips(ClipsObserver* observer) {
  std::lock_guard guard(readers_mutex_);
  observer_ = observer;
  // Kept connections follow their changes for the observer they began with.
  idle_readers_.clear();
}

std::unique_ptr<Session> Store::take_reader() {
  {
    std::lock_guard guard(readers_mutex_);
    if (!idle_readers_.empty()) {
      std::unique_ptr<Session> reader = std::move(idle_readers_.back());
      idle_readers_.pop_back();
      return reader;
    }
  }
  return std::unique_ptr<Session>(new Session(open_connection(), observer_));
}

void Store::keep_reader(std::unique_ptr<Session> reader) noexcept {
  if (!reader->db_.autocommit() || reader->db_.cached_statements() > KEPT_STATEMENTS) return;
  std::unique_ptr<Session> closing;  // closed outside the lock
  std::lock_guard guard(readers_mutex_);
  if (idle_readers_.size() >= KEPT_READERS) {
    closing = std::move(reader);
    return;
  }
  try {
    idle_readers_.push_back(std::move(reader));
  } catch (...) {
    // Out of memory: the connection is closed instead.
  }
}

Session::Session(sqlite::Connection db, ClipsObserver* observer)
    : db_(std::move(db)), observer_(observer), changes_(observer ? std::make_unique<ClipChangeLog>(db_) : nullptr) {
  db_.on_log_commit([this](int pages) { log_pages_ = pages; });
}

Session::~Session() = default;

void Session::checkpoint_when_due() noexcept {
  if (log_pages_ < checkpoint_pages_) return;
  log_pages_ = 0;
  // A merge that fails (readers still need the oldest pages, for instance)
  // is tried again after a later commit; the commit itself stands.
  db_.checkpoint();
}

void Session::run_transaction(Access access, const std::function<void(sqlite::Connection&)>& block) {
  db_.execute(access == Access::write ? "BEGIN IMMEDIATE" : "BEGIN");
  try {
    block(db_);
    if (!changes_ || changes_->empty()) {
      db_.execute("COMMIT");
      checkpoint_when_due();
      return;
    }
    bool committed = false;
    observer_->commit_changes(db_, changes_->take(), [&] {
      if (committed) throw std::logic_error("a transaction commits once");
      db_.execute("COMMIT");
      committed = true;
    });
    if (!committed) throw std::logic_error("the clips observer did not commit");
  } catch (...) {
    roll_back_quietly(db_);
    throw;
  }
  checkpoint_when_due();
}

}  // namespace kestrin::catalog
