#pragma once
// A small RAII layer over SQLite 3. A connection belongs to one thread at a
// time; every failure is a DatabaseError carrying SQLite's message.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/store/database_error.hpp"
#include "core/json.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kestrin::catalog::sqlite {

// The version of the SQLite library in use, as 3043000 for 3.43.0.
int library_version_number();

// Values bound to the `?` placeholders, in order: strings bind as TEXT,
// integers and booleans as INTEGER, floats as REAL, null as NULL, binary
// values (Json::binary) as BLOB.
using Parameters = std::vector<Json>;

// One row as an object from column name to value: TEXT -> string,
// INTEGER -> integer, REAL -> float, NULL -> null (a BLOB reads as a string).
using Row = Json;

// Called for each row a statement inserts, updates or deletes in a rowid
// table, with the database's and the table's name. It must not use the
// connection.
using ChangeHook = std::function<void(std::string_view database, std::string_view table, std::int64_t rowid)>;
// Called just before a transaction commits; returning false turns the commit
// into a rollback, and the committing statement fails.
using CommitHook = std::function<bool()>;
// Called when a transaction is rolled back.
using RollbackHook = std::function<void()>;
// Called as each statement that can change the database starts to run, with
// its SQL text (for a statement of a trigger, a comment naming the trigger).
// Statements that only read, and BEGIN, COMMIT and ROLLBACK, are not shown.
using StatementHook = std::function<void(std::string_view sql)>;
// Called after each commit with the number of pages in the write-ahead log.
// Installing it turns off SQLite's automatic checkpoints on the connection
// (and `PRAGMA wal_autocheckpoint` removes it again). It must not use the
// connection.
using LogHook = std::function<void(int pages)>;

class Connection {
 public:
  // Opens (and, when `create` is true, creates) the database file named by
  // UTF-8 path text. Nothing is read until the first statement runs.
  explicit Connection(const std::string& path, bool create = true);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // How long a statement retries while another connection holds a lock.
  void set_busy_timeout(std::chrono::milliseconds timeout);

  // Runs exactly one statement and returns all its rows.
  std::vector<Row> query(std::string_view sql, const Parameters& parameters = {});
  // The first row, if any.
  std::optional<Row> query_row(std::string_view sql, const Parameters& parameters = {});
  // The first column of the first row; null when there is no row.
  Json query_value(std::string_view sql, const Parameters& parameters = {});
  // query_value for a statement that only reads and takes no parameters, in
  // an open transaction that has written nothing: the value is kept with the
  // state of the database it was read from, and given again without running
  // the statement while that state is the same, i.e. no other connection
  // has committed since (PRAGMA data_version) and this one has changed no
  // row. Runs the statement every time outside such a transaction.
  Json remembered_value(std::string_view sql);
  // Runs exactly one statement, discarding rows; returns the rows it changed.
  std::int64_t execute(std::string_view sql, const Parameters& parameters = {});

  std::int64_t last_insert_rowid() const;
  // The statement texts prepared and kept so far.
  std::size_t cached_statements() const { return statements_.size(); }
  // False while a transaction is open.
  bool autocommit() const;

  // Copies the whole `main` database into `destination` with the online
  // backup facility.
  void backup_to(Connection& destination);

  // One hook of each kind at a time; an empty function removes it.
  void on_change(ChangeHook hook);
  void on_commit(CommitHook hook);
  void on_rollback(RollbackHook hook);
  void on_statement(StatementHook hook);
  void on_log_commit(LogHook hook);

  // Merges what it can of the write-ahead log into the database without
  // waiting for readers or writers; false when that failed.
  bool checkpoint() noexcept;

  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  struct Hooks {
    ChangeHook change;
    CommitHook commit;
    RollbackHook rollback;
    StatementHook statement;
    LogHook log;
  };
  struct TextHash {
    using is_transparent = void;  // looked up by string_view, without a copy
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct Prepared {
    sqlite3_stmt* statement;  // owned
    bool in_use;              // a Statement is running it
  };
  struct Remembered {
    std::int64_t data_version;
    std::int64_t changes;  // sqlite3_total_changes64 when it was read
    Json value;
  };
  void close() noexcept;
  sqlite3* db_ = nullptr;          // owned
  std::unique_ptr<Hooks> hooks_;  // SQLite holds its address, so it never moves
  // Each statement text is prepared once per connection and run again from
  // here, which matters for a connection that runs many short transactions.
  // Its entries never move while the connection lives.
  std::unordered_map<std::string, Prepared, TextHash, std::equal_to<>> statements_;
  std::unordered_map<std::string, Remembered, TextHash, std::equal_to<>> remembered_;  // by statement text
};

// Storage classes of a column value.
enum class ColumnType { integer, real, text, blob, null };

// One use of a statement of the connection's cache (prepared on its first
// use), run any number of times and read column by column, for loops over
// many rows where building a Row per row would cost more than the work. The
// connection's own query functions run through it too. While it lives the
// cached statement is its own: a second Statement of the same text on the
// same connection prepares a copy for itself. Reset when it ends, so that it
// holds no lock; belongs to its connection's thread and must end before it.
class Statement {
 public:
  Statement(Connection& db, std::string_view sql);
  ~Statement();  // gives the statement back to the cache
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Resets the statement and binds the values as Connection::query does.
  void bind(const Parameters& parameters);
  // Advances to the next row; false when there is none.
  bool step();

  // Columns of the current row, counted from 0.
  ColumnType type(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  // TEXT (or a BLOB's bytes); valid until the next step, bind or read of the column.
  std::string_view text(int column) const;
  Json value(int column) const;
  Row row() const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_;
  Connection::Prepared* cached_;  // the cache's entry; null for a copy of its own, which it owns
};

}  // namespace kestrin::catalog::sqlite
