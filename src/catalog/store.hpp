#pragma once
// The catalogue's database file: created or upgraded when it opens, then
// reached only through short connections of its own, one per operation.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "catalog/sqlite.hpp"

namespace kestrin::catalog {

// What a connection block does. A writing block takes the database's write
// lock when it begins, so a read followed by a write inside it can never meet
// a snapshot gone stale under WAL (a busy error no time-out retries). A reading
// block stays deferred and never holds up writers.
enum class Access { read, write };

// A run of short transactions on one connection (the entries of one folder of
// an inventory), each committed on its own.
class Session {
 public:
  explicit Session(sqlite::Connection db) : db_(std::move(db)) {}
  // Runs `block(connection)` as one transaction, committed when it returns
  // and rolled back when it throws. Returns what the block returns.
  template <class Block>
  auto transaction(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&>;

 private:
  sqlite::Connection db_;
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

  // Runs `block(connection)` on a connection of its own (15-second busy
  // time-out, WAL journal) as one transaction: committed when the block
  // returns, rolled back when it throws, closed in every case. Returns what
  // the block returns. Never share the connection with another thread.
  template <class Block>
  auto connect(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&>;

  // Runs `block(session)` on a connection of its own, closed when the block
  // ends, for one operation made of many transactions that each stand on
  // their own. Never share the session with another thread.
  template <class Block>
  auto session(Block&& block) -> std::invoke_result_t<Block&, Session&> {
    Session session(open_connection());
    return block(session);
  }

  // Runs `block` on `db` as one transaction.
  static void run_transaction(sqlite::Connection& db, Access access,
                              const std::function<void(sqlite::Connection&)>& block);

 private:
  sqlite::Connection open_connection() const;
  void copy_before_upgrade();
  void create_schema();

  const std::filesystem::path data_;
  const std::filesystem::path db_path_;
  std::optional<std::string> stored_job_;  // read once, while opening
  // Never used for an operation. While it is open, closing an operation's
  // connection is never the last close of the database, which would merge
  // the write-ahead log into the file and remove it each time; the log is
  // merged by SQLite's automatic checkpoints instead.
  std::optional<sqlite::Connection> anchor_;
};

namespace store_detail {
template <class Block>
auto run_in_transaction(sqlite::Connection& db, Access access, Block& block)
    -> std::invoke_result_t<Block&, sqlite::Connection&> {
  using Result = std::invoke_result_t<Block&, sqlite::Connection&>;
  if constexpr (std::is_void_v<Result>) {
    Store::run_transaction(db, access, [&](sqlite::Connection& connection) { block(connection); });
  } else {
    std::optional<Result> result;
    Store::run_transaction(db, access, [&](sqlite::Connection& connection) { result.emplace(block(connection)); });
    return std::move(*result);
  }
}
}  // namespace store_detail

template <class Block>
auto Store::connect(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&> {
  sqlite::Connection db = open_connection();
  return store_detail::run_in_transaction(db, access, block);
}

template <class Block>
auto Session::transaction(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&> {
  return store_detail::run_in_transaction(db_, access, block);
}

}  // namespace kestrin::catalog
