#include "catalog/store/clip_change_log.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "catalog/store/index_rows.hpp"
#include "catalog/store/vector_copies.hpp"

namespace kestrin::catalog {

namespace {

// Whether `text` holds `word` (given in lower case) in any letter case.
bool contains_ignoring_case(std::string_view text, std::string_view word) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [&](char a, char b) { return lower(a) == b; }) != text.end();
}

// Errs on the side of yes: a false alarm only costs the observer a count.
// Runs for every writing statement, so it copies nothing.
bool may_remove_unreported_clips(std::string_view sql) {
  // A trigger: its statements are not shown. Those that drop kept vectors
  // and kept index rows touch no row of `clips`, and run for every
  // registration.
  if (sql.starts_with("--")) return !vector_copies::is_trigger_statement(sql) && !index_rows::is_trigger_statement(sql);
  return contains_ignoring_case(sql, "clips") &&
         (contains_ignoring_case(sql, "replace") || contains_ignoring_case(sql, "delete"));
}

}  // namespace

ClipChangeLog::ClipChangeLog(sqlite::Connection& db) : db_(db) {
  db_.on_change([this](std::string_view database, std::string_view table, std::int64_t rowid) {
    if (database == "main" && table == "clips") changes_.rowids.push_back(rowid);
  });
  db_.on_statement([this](std::string_view sql) {
    if (may_remove_unreported_clips(sql)) changes_.unreported_removals_possible = true;
  });
  db_.on_commit([this] {
    bool pass = empty();
    changes_ = {};
    return pass;
  });
  db_.on_rollback([this] { changes_ = {}; });
}

ClipChanges ClipChangeLog::take() { return std::exchange(changes_, {}); }

ClipChangeLog::~ClipChangeLog() {
  db_.on_change(nullptr);
  db_.on_statement(nullptr);
  db_.on_commit(nullptr);
  db_.on_rollback(nullptr);
}

}  // namespace kestrin::catalog
