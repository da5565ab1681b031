#include "catalog/clip_change_log.hpp"

#include <utility>

namespace kestrin::catalog {

ClipChangeLog::ClipChangeLog(sqlite::Connection& db, bool guarded) : db_(db), guarded_(guarded) {
  db_.on_change([this](std::string_view database, std::string_view table, std::int64_t rowid) {
    if (database == "main" && table == "clips") rowids_.push_back(rowid);
  });
  db_.on_commit([this] {
    bool pass = !guarded_ || rowids_.empty();
    rowids_.clear();
    return pass;
  });
  db_.on_rollback([this] { rowids_.clear(); });
}

std::vector<std::int64_t> ClipChangeLog::take_rowids() { return std::exchange(rowids_, {}); }

ClipChangeLog::~ClipChangeLog() {
  db_.on_change(nullptr);
  db_.on_commit(nullptr);
  db_.on_rollback(nullptr);
}

}  // namespace kestrin::catalog
