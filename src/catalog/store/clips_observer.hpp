#pragma once
// What the store tells about writes to table `clips`, so that what is derived
// from the table in memory (the search index, the summary snapshot) changes in
// the same step as the commit that changes the table.
#include <cstdint>
#include <functional>
#include <vector>

#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {

// What one transaction did to `clips`.
struct ClipChanges {
  // The rows SQLite reported inserted, updated or deleted (in the order first
  // changed, with repeats).
  std::vector<std::int64_t> rowids;
  // A statement that names `clips` with REPLACE or DELETE ran: it may have
  // removed rows SQLite does not report (those a REPLACE conflict drops, a
  // DELETE of the whole table).
  bool unreported_removals_possible = false;
};

class ClipsObserver {
 public:
  virtual ~ClipsObserver() = default;

  // Called by the store in place of the COMMIT of a transaction that changed
  // `clips`, still inside the transaction. The observer may read through
  // `db`, must call `commit` exactly once, and must let a failure of
  // `commit` reach its caller; nothing it does after a successful commit may
  // fail the write.
  virtual void commit_changes(sqlite::Connection& db, const ClipChanges& changes,
                              const std::function<void()>& commit) = 0;
};

}  // namespace kestrin::catalog
