#pragma once
// The catalogue's database file: created or upgraded when it opens, then
// reached only through short connections of its own, one per operation.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "catalog/clips_observer.hpp"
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

  // Set once, before any other thread uses the store.
  void observe_clips(ClipsObserver* observer) { observer_ = observer; }

  // Runs `block(connection)` on a connection of its own (15-second busy
  // time-out, WAL journal) as one transaction: committed when the block
  // returns, rolled back when it throws, closed in every case. Returns what
  // the block returns. Never share the connection with another thread.
  //
  // This is the only way to write the catalogue. A transaction that changes
  // rows of `clips` is committed through the observer, which keeps the
  // search index and the summary in step with it; a block must therefore
  // never end its transaction itself (a COMMIT of its own that carries such
  // changes is refused), and writes through a connection of any other origin
  // are seen only after the program starts again.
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
  ClipsObserver* observer_ = nullptr;      // set once, before other threads see the store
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
