/*
 * Runs SQL through SQLite with JSON values as parameters and rows, and throws DatabaseError when
 * SQLite reports a failure, except in checkpoint(), which returns false. The query functions and
 * execute() build a short-lived Statement, which borrows a prepared statement from the
 * connection's cache by its SQL text, binds, steps, and hands it back reset when it is destroyed.
 * A Statement used directly follows the same order: bind, then step, with columns read only while
 * step() has returned true. remembered_value() adds a second cache, of results rather than
 * statements, checked against the state of the database.
 */
#include "catalog/store/sqlite.hpp"

#include <mutex>

#include <sqlite3.h>

#include <limits>
#include <stdexcept>
#include <utility>

namespace kestrin::catalog::sqlite {

int library_version_number() { return sqlite3_libversion_number(); }
namespace {

// With a connection, message and code both come from its latest call and `code` is ignored, so
// call this before any other SQLite call on the connection can replace them.
[[noreturn]] void fail(sqlite3* db, int code) {
  // The connection's message is more specific than the code's generic text.
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  int extended = db ? sqlite3_extended_errcode(db) : code;
  throw DatabaseError(message ? message : "database failure", extended);
}

// Comments count as content: "SELECT 1; " passes, but "SELECT 1; -- note" is refused because of
// the dash after the semicolon.
bool is_blank_tail(std::string_view tail) {
  for (char c : tail) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
  }
  return true;
}

// Prepares exactly one statement; the caller owns it.
sqlite3_stmt* prepare_one(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  // The length is passed because a string_view need not end in a zero byte. On failure SQLite
  // leaves `statement` null, so there is nothing to finalise before throwing.
  int code = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                                &tail);
  if (code != SQLITE_OK) fail(db, code);
  // Only the first statement of a text would run; refuse to drop the rest silently.
  size_t used = tail ? static_cast<size_t>(tail - sql.data()) : sql.size();
  // For "SELECT 1; SELECT 2" the tail starts after the semicolon, so `used` is 9 and the rest
  // holds a second statement. The first is finalised here because no caller owns it yet.
  if (!is_blank_tail(sql.substr(used))) {
    sqlite3_finalize(statement);
    throw std::invalid_argument("one SQL statement at a time: " + std::string(sql));
  }
  // Text of only spaces, semicolons or a comment prepares without an error but yields no
  // statement.
  if (!statement) throw std::invalid_argument("empty SQL statement");
  return statement;
}

void bind_one(sqlite3* db, sqlite3_stmt* statement, int index, const Json& value) {
  int code = SQLITE_OK;
  switch (value.type()) {
    case Json::value_t::null:
      code = sqlite3_bind_null(statement, index);
      break;
    case Json::value_t::boolean:
      code = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      code = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // SQLite integers are signed 64-bit: 9223372036854775807 still fits, while one more would
      // come out negative after the cast.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::invalid_argument("integer parameter out of range");
      code = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
      break;
    }
    case Json::value_t::number_float:
      code = sqlite3_bind_double(statement, index, value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the parameters may be
      // destroyed while the statement is still being stepped.
      code = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case Json::value_t::binary: {
      const auto& bytes = value.get_binary();
      code = sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
      break;
    }
    default:
      // JSON columns are written as text on purpose, in the house style.
      throw std::invalid_argument("bind JSON objects and arrays as text");
  }
  if (code != SQLITE_OK) fail(db, code);
}

// Every operation opens its own connection, from many threads at once, so
// SQLite's process-wide memory statistics (one global mutex around every
// allocation) would serialise them; nothing here reads those statistics.
void configure_library_once() {
  // sqlite3_config only takes effect before the library is initialised, which opening a connection
  // does, and it must not run on two threads at once. Its result is ignored: called too late, it
  // changes nothing.
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Connection::Connection(const std::string& path, bool create) : hooks_(std::make_unique<Hooks>()) {
  configure_library_once();
  // A connection is never shared between threads, so it needs no mutex of its own.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (code != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. Its message is copied before
    // close() frees it, and close() is called here because a constructor that throws never reaches
    // the destructor.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    int extended = db_ ? sqlite3_extended_errcode(db_) : code;
    close();
    throw DatabaseError(message + ": " + path, extended);
  }
  // Calls now return detailed codes, such as 517 (SQLITE_BUSY_SNAPSHOT) in place of plain 5
  // (SQLITE_BUSY). SQLITE_OK, SQLITE_ROW and SQLITE_DONE stay as they are, so comparisons with
  // those still hold.
  sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() { close(); }

// Only the pointer to the hooks moves, so the address registered with SQLite stays valid. The
// source is left without handle or hooks: it may be destroyed or assigned to, but not used.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      hooks_(std::move(other.hooks_)),
      statements_(std::exchange(other.statements_, {})),
      remembered_(std::exchange(other.remembered_, {})) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old handle is closed while its hooks still exist, so SQLite never holds a pointer to
    // freed ones.
    close();
    db_ = std::exchange(other.db_, nullptr);
    hooks_ = std::move(other.hooks_);
    statements_ = std::exchange(other.statements_, {});
    remembered_ = std::exchange(other.remembered_, {});
  }
  return *this;
}

// Leaves the maps empty and the handle null, so a second call, or one on a moved-from connection,
// does nothing.
void Connection::close() noexcept {
  for (auto& [sql, prepared] : statements_) sqlite3_finalize(prepared.statement);
  statements_.clear();
  remembered_.clear();
  // Every prepared statement was finalised above; sqlite3_close_v2 would
  // otherwise defer the close until they are.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Zero or a negative time turns waiting off, and a locked database then fails at once.
void Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  int code = sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
  if (code != SQLITE_OK) fail(db_, code);
}

std::vector<Row> Connection::query(std::string_view sql, const Parameters& parameters) {
  Statement statement(*this, sql);
  statement.bind(parameters);
  std::vector<Row> rows;
  while (statement.step()) rows.push_back(statement.row());
  return rows;
}

// Rows after the first are never stepped to; the Statement's destructor resets the unfinished
// query.
std::optional<Row> Connection::query_row(std::string_view sql, const Parameters& parameters) {
  Statement statement(*this, sql);
  statement.bind(parameters);
  if (!statement.step()) return std::nullopt;
  return statement.row();
}

// A null result can mean either no row or a NULL in the first row; use query_row() to tell them
// apart.
Json Connection::query_value(std::string_view sql, const Parameters& parameters) {
  Statement statement(*this, sql);
  statement.bind(parameters);
  if (!statement.step()) return nullptr;
  return statement.value(0);
}

Json Connection::remembered_value(std::string_view sql) {
  if (autocommit()) return query_value(sql);
  // Read inside the transaction, this is the version of its snapshot.
  const Json version = query_value("PRAGMA data_version");
  // A transaction that wrote may yet roll back what the value would count.
  if (sqlite3_txn_state(db_, "main") != SQLITE_TXN_READ || !version.is_number_integer()) return query_value(sql);
  // data_version moves only when another connection commits, so this connection's own changes are
  // told by the change count. A value kept under version 4 and 10 changes is returned while both
  // match; a commit elsewhere gives a new version, and the statement runs again.
  const std::int64_t data_version = version.get<std::int64_t>();
  const std::int64_t changes = sqlite3_total_changes64(db_);
  auto found = remembered_.find(sql);
  if (found != remembered_.end() && found->second.data_version == data_version && found->second.changes == changes)
    return found->second.value;
  // This can add to statements_ but never to remembered_, so `found` is still valid below.
  Json value = query_value(sql);
  if (found != remembered_.end())
    found->second = {data_version, changes, value};
  else
    remembered_.emplace(std::string(sql), Remembered{data_version, changes, value});
  return value;
}

std::int64_t Connection::execute(std::string_view sql, const Parameters& parameters) {
  Statement statement(*this, sql);
  statement.bind(parameters);
  // Stepped to the end so that a statement that also yields rows, such as one with RETURNING,
  // completes.
  while (statement.step()) {
  }
  // The count has meaning after INSERT, UPDATE or DELETE. Other statements leave it untouched: a
  // CREATE TABLE after a three-row UPDATE also returns 3.
  return sqlite3_changes64(db_);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

// As in the other hook setters, the function is stored in hooks_ and SQLite receives a plain
// callback with that object's address. An empty function must be unregistered, since calling it
// would throw.
void Connection::on_change(ChangeHook hook) {
  hooks_->change = std::move(hook);
  if (!hooks_->change) {
    sqlite3_update_hook(db_, nullptr, nullptr);
    return;
  }
  sqlite3_update_hook(
      db_,
      [](void* hooks, int, const char* database, const char* table, sqlite3_int64 rowid) {
        static_cast<Hooks*>(hooks)->change(database, table, rowid);
      },
      hooks_.get());
}

void Connection::on_commit(CommitHook hook) {
  hooks_->commit = std::move(hook);
  if (!hooks_->commit) {
    sqlite3_commit_hook(db_, nullptr, nullptr);
    return;
  }
  // SQLite's convention is the reverse: non-zero refuses the commit.
  sqlite3_commit_hook(
      db_, [](void* hooks) { return static_cast<Hooks*>(hooks)->commit() ? 0 : 1; }, hooks_.get());
}

// Also runs when the commit hook refuses a commit, as SQLite then rolls back.
void Connection::on_rollback(RollbackHook hook) {
  hooks_->rollback = std::move(hook);
  if (!hooks_->rollback) {
    sqlite3_rollback_hook(db_, nullptr, nullptr);
    return;
  }
  sqlite3_rollback_hook(
      db_, [](void* hooks) { static_cast<Hooks*>(hooks)->rollback(); }, hooks_.get());
}

void Connection::on_statement(StatementHook hook) {
  hooks_->statement = std::move(hook);
  if (!hooks_->statement) {
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    return;
  }
  sqlite3_trace_v2(
      db_, SQLITE_TRACE_STMT,
      [](unsigned, void* hooks, void* statement, void* text) {
        // Most statements only read; asking costs less than the hook.
        if (!sqlite3_stmt_readonly(static_cast<sqlite3_stmt*>(statement)))
          static_cast<Hooks*>(hooks)->statement(static_cast<const char*>(text));
        return 0;
      },
      hooks_.get());
}

void Connection::on_log_commit(LogHook hook) {
  hooks_->log = std::move(hook);
  if (!hooks_->log) {
    sqlite3_wal_hook(db_, nullptr, nullptr);
    return;
  }
  sqlite3_wal_hook(
      db_,
      [](void* hooks, sqlite3*, const char*, int pages) {
        static_cast<Hooks*>(hooks)->log(pages);
        // Any other code would surface as an error from the committing statement, although the
        // commit has already happened.
        return SQLITE_OK;
      },
      hooks_.get());
}

// True does not mean the log is empty: a passive checkpoint also succeeds when readers keep it
// from copying every page.
bool Connection::checkpoint() noexcept {
  return sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
}

void Connection::backup_to(Connection& destination) {
  sqlite3_backup* backup = sqlite3_backup_init(destination.db_, "main", db_, "main");
  if (!backup) fail(destination.db_, sqlite3_errcode(destination.db_));
  // -1 copies all pages in one call. A busy or locked result is not retried here but thrown below.
  int code = sqlite3_backup_step(backup, -1);
  // Finished before either code is checked, because this frees the backup object whatever the
  // outcome. Errors are recorded on the destination's connection.
  int finish = sqlite3_backup_finish(backup);
  if (code != SQLITE_DONE) fail(destination.db_, code);
  if (finish != SQLITE_OK) fail(destination.db_, finish);
}

Statement::Statement(Connection& db, std::string_view sql) : db_(db.handle()), statement_(nullptr), cached_(nullptr) {
  auto found = db.statements_.find(sql);
  if (found == db.statements_.end()) {
    sqlite3_stmt* prepared = prepare_one(db_, sql);
    found = db.statements_.emplace(std::string(sql), Connection::Prepared{prepared, false}).first;
  }
  if (found->second.in_use) {
    // The same text run again while the cached one is open (a nested query):
    // a copy of its own, finalised at the end.
    statement_ = prepare_one(db_, sql);
    return;
  }
  // Pointers to unordered_map elements survive rehashing, so this one stays valid while other
  // statements are added to the cache.
  cached_ = &found->second;
  cached_->in_use = true;
  statement_ = cached_->statement;
}

Statement::~Statement() {
  if (!cached_) {
    sqlite3_finalize(statement_);
    return;
  }
  // Without the reset, a partly read query would keep its read lock. Its result is ignored, as it
  // only repeats an error that step() has already reported.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  cached_->in_use = false;
}

void Statement::bind(const Parameters& parameters) {
  // SQLite refuses to bind to a statement that is under way. A reset keeps the old bindings, so
  // without the count check below a missing parameter would silently reuse an earlier value.
  sqlite3_reset(statement_);
  int expected = sqlite3_bind_parameter_count(statement_);
  if (static_cast<int>(parameters.size()) != expected)
    throw std::invalid_argument("statement expects " + std::to_string(expected) + " parameters, got " +
                                std::to_string(parameters.size()));
  for (int i = 0; i < expected; ++i) bind_one(db_, statement_, i + 1, parameters[static_cast<size_t>(i)]);
}

// After false, another step would start the statement over instead of returning false again.
bool Statement::step() {
  int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  fail(db_, code);
}

// Ask before reading the column as another type: SQLite may convert the value in place, after
// which its type is undefined.
ColumnType Statement::type(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::integer;
    case SQLITE_FLOAT:
      return ColumnType::real;
    case SQLITE_NULL:
      return ColumnType::null;
    case SQLITE_BLOB:
      return ColumnType::blob;
    default:
      return ColumnType::text;
  }
}

// Other types are converted: NULL reads as 0 and the text "12abc" as 12.
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::string_view Statement::text(int column) const {
  if (type(column) == ColumnType::blob) {
    const void* bytes = sqlite3_column_blob(statement_, column);
    return {static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(statement_, column))};
  }
  const unsigned char* text = sqlite3_column_text(statement_, column);
  // NULL gives an empty view, just as empty text does; type() tells them apart.
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement_, column))};
}

Json Statement::value(int column) const {
  switch (type(column)) {
    case ColumnType::integer:
      return integer(column);
    case ColumnType::real:
      return real(column);
    case ColumnType::null:
      return nullptr;
    default:
      // Copied because the view from text() does not outlive the next step. BLOBs take this path
      // too.
      return std::string(text(column));
  }
}

Row Statement::row() const {
  int columns = sqlite3_column_count(statement_);
  Row row = json_object_with_room(static_cast<std::size_t>(columns));
  // Columns with the same name share one key and the last wins: "SELECT a.id, b.id" keeps only
  // b.id unless one has an alias.
  for (int i = 0; i < columns; ++i) row[sqlite3_column_name(statement_, i)] = value(i);
  return row;
}

}  // namespace kestrin::catalog::sqlite
