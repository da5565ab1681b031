#pragma once
// A small RAII layer over SQLite 3. A connection belongs to one thread at a
// time; every failure is a DatabaseError carrying SQLite's message.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/database_error.hpp"
#include "core/json.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kestrin::catalog::sqlite {

// Values bound to the `?` placeholders, in order: strings bind as TEXT,
// integers and booleans as INTEGER, floats as REAL, null as NULL.
using Parameters = std::vector<Json>;

// One row as an object from column name to value: TEXT -> string,
// INTEGER -> integer, REAL -> float, NULL -> null (a BLOB reads as a string).
using Row = Json;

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
  // Runs exactly one statement, discarding rows; returns the rows it changed.
  std::int64_t execute(std::string_view sql, const Parameters& parameters = {});

  std::int64_t last_insert_rowid() const;
  // False while a transaction is open.
  bool autocommit() const;

  // Copies the whole `main` database into `destination` with the online
  // backup facility.
  void backup_to(Connection& destination);

  sqlite3* handle() const { return db_; }

 private:
  sqlite3_stmt* prepared(std::string_view sql);
  void close() noexcept;
  sqlite3* db_ = nullptr;  // owned
  // Each statement text is prepared once per connection and run again from
  // here, which matters for a connection that runs many short transactions.
  std::unordered_map<std::string, sqlite3_stmt*> statements_;  // owned
};

}  // namespace kestrin::catalog::sqlite
