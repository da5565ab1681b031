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

 private:
  void run_block(Access access, const std::function<void(sqlite::Connection&)>& block);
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

template <class Block>
auto Store::connect(Access access, Block&& block) -> std::invoke_result_t<Block&, sqlite::Connection&> {
  using Result = std::invoke_result_t<Block&, sqlite::Connection&>;
  if constexpr (std::is_void_v<Result>) {
    run_block(access, [&](sqlite::Connection& db) { block(db); });
  } else {
    std::optional<Result> result;
    run_block(access, [&](sqlite::Connection& db) { result.emplace(block(db)); });
    return std::move(*result);
  }
}

}  // namespace kestrin::catalog
