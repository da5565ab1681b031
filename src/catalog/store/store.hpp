#pragma once
// The catalogue's database file: created or upgraded when it opens, then
// reached only through connections of its own, one operation at a time on
// each: writers on short connections, readers on connections kept for the
// next read.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalog/store/clips_observer.hpp"
#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {

class ClipChangeLog;

// What a connection block does. A writing block takes the database's write
// lock when it begins, so a read followed by a write inside it can never meet
// a snapshot gone stale under WAL (a busy error no time-out retries). A reading
// block stays deferred and never holds up writers.
enum class Access { read, write };

// One connection of the store running transactions, one after another, each
// committed on its own (one for `Store::connect`, many for the entries of one
// folder of an inventory). Every transaction that changes `clips` commits
// through the store's observer. Never share a session with another thread.
class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs `block(connection)` as one transaction, committed when it returns
  // and rolled back when it throws. Returns what the block returns. The
  // block must never end the transaction itself: a COMMIT of its own that
  // carries changes to `clips` is refused.
  template <class Block>
  auto transaction(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&>;

  // Lets the write-ahead log grow to `pages` before a commit of this session
  // merges it into the file (SQLite's default is 1000). Each such merge costs
  // disk flushes, so a session of many small commits checkpoints less often;
  // commits stay as safe as before.
  void checkpoint_every(int pages) { checkpoint_pages_ = pages; }

 private:
  friend class Store;
  Session(sqlite::Connection db, ClipsObserver* observer);
  void run_transaction(Access access, const std::function<void(sqlite::Connection&)>& block);
  // The merge of the log, after a commit and outside it: SQLite's own runs
  // inside the COMMIT, which the observer holds its readers back for.
  void checkpoint_when_due() noexcept;

  sqlite::Connection db_;
  int checkpoint_pages_ = 1000;
  int log_pages_ = 0;  // in the log after the last commit; set by db_'s hook on this session's thread
  ClipsObserver* const observer_;           // none: nothing follows `clips`
  std::unique_ptr<ClipChangeLog> changes_;  // the hooks on db_, for the session's life
};

class Store {
 public:
  // Creates the data folder (path text; IoFailure when it cannot be) and the
  // database in it, copying an older database into `backups` before
  // upgrading it. Database failures are DatabaseError; a copy that cannot be
  // made stops the opening before the schema is touched.
  explicit Store(const std::string& data_folder);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& data() const { return data_; }
  const std::filesystem::path& db_path() const { return db_path_; }

  // The `settings` value stored under `job` when the database was opened.
  const std::optional<std::string>& stored_job() const { return stored_job_; }

  // Set once, before any other thread uses the store.
  void observe_clips(ClipsObserver* observer);

  // Runs `block(connection)` on a connection of its own (15-second busy
  // time-out, WAL journal) as one transaction: committed when the block
  // returns, rolled back when it throws. Returns what the block returns.
  // Never share the connection with another thread, nor keep it past the
  // block. A writing block's connection is closed afterwards. A reading
  // block's is kept for a later reading block when the block returned
  // (closed when it threw): its prepared statements and the pages it read
  // are then still there, and SQLite drops those pages as soon as another
  // connection commits. Settings a reading block makes on its connection
  // (a pragma) stay for the blocks that get it later.
  //
  // This and `session` are the only ways to write the catalogue. A
  // transaction that changes rows of `clips` is committed through the
  // observer, which keeps the search index and the summary in step with it;
  // writes through a connection of any other origin are seen only after the
  // program starts again.
  template <class Block>
  auto connect(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&> {
    if (access == Access::write) {
      Session session(open_connection(), observer_);
      return session.transaction(access, std::forward<Block>(block));
    }
    std::unique_ptr<Session> reader = take_reader();
    if constexpr (std::is_void_v<std::invoke_result_t<Block&, sqlite::Connection&>>) {
      reader->transaction(access, std::forward<Block>(block));
      keep_reader(std::move(reader));
    } else {
      auto result = reader->transaction(access, std::forward<Block>(block));
      keep_reader(std::move(reader));
      return result;
    }
  }

  // Runs `block(session)` on a connection of its own, closed when the block
  // ends, for one operation made of many transactions that each stand on
  // their own.
  template <class Block>
  auto session(Block&& block) -> std::invoke_result_t<Block&, Session&> {
    Session session(open_connection(), observer_);
    return block(session);
  }

 private:
  sqlite::Connection open_connection() const;
  // A kept reading connection, or a new one when none is idle.
  std::unique_ptr<Session> take_reader();
  // Keeps it for the next reading block, unless enough are kept.
  void keep_reader(std::unique_ptr<Session> reader) noexcept;
  void copy_before_upgrade();
  void create_schema();

  const std::filesystem::path data_;
  const std::filesystem::path db_path_;
  std::optional<std::string> stored_job_;  // read once, while opening
  ClipsObserver* observer_ = nullptr;      // set once, before other threads see the store
  // Never used for an operation, so it never writes. While it is open,
  // closing an operation's connection is never the last close of the
  // database, which would merge the write-ahead log into the file and remove
  // it each time; the log is merged by SQLite's automatic checkpoints instead.
  std::optional<sqlite::Connection> anchor_;
  // Reading connections between two reading blocks, each used by one thread
  // at a time (the one that took it); closed before the anchor.
  std::mutex readers_mutex_;                         // guards idle_readers_
  std::vector<std::unique_ptr<Session>> idle_readers_;  // under readers_mutex_
};

template <class Block>
auto Session::transaction(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&> {
  using Result = std::invoke_result_t<Block&, sqlite::Connection&>;
  if constexpr (std::is_void_v<Result>) {
    run_transaction(access, [&](sqlite::Connection& db) { block(db); });
  } else {
    std::optional<Result> result;
    run_transaction(access, [&](sqlite::Connection& db) { result.emplace(block(db)); });
    return std::move(*result);
  }
}

}  // namespace kestrin::catalog
