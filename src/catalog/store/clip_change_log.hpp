#pragma once
// Internal to the store: the rows of `clips` that one connection's
// transaction changed, collected by SQLite's hooks.
#include <cstdint>
#include <vector>

#include "catalog/store/clips_observer.hpp"
#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {

class ClipChangeLog {
 public:
  // Installs the hooks on `db` for the log's lifetime, which may span many
  // transactions. A commit that carries changes to `clips` not yet taken is
  // refused: a block that commits by itself would otherwise change the table
  // behind the observer's back.
  explicit ClipChangeLog(sqlite::Connection& db);
  ~ClipChangeLog();
  ClipChangeLog(const ClipChangeLog&) = delete;
  ClipChangeLog& operator=(const ClipChangeLog&) = delete;

  bool empty() const { return changes_.rowids.empty() && !changes_.unreported_removals_possible; }
  // The changes so far, which the log then forgets, so that the commit of
  // the transaction passes.
  ClipChanges take();

 private:
  sqlite::Connection& db_;
  ClipChanges changes_;  // of the open transaction; cleared by its end
};

}  // namespace kestrin::catalog
