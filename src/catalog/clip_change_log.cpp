#include "catalog/clip_change_log.hpp"

#include <string>
#include <utility>

namespace kestrin::catalog {

namespace {

// Errs on the side of yes: a false alarm only costs the observer a count.
bool may_remove_unreported_clips(std::string_view sql) {
  std::string text(sql);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (text.rfind("--", 0) == 0) return true;  // a trigger: its statements are not shown
  return text.find("clips") != std::string::npos &&
         (text.find("replace") != std::string::npos || text.find("delete") != std::string::npos);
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
