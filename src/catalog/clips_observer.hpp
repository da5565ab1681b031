#pragma once
// What the store tells about writes to table `clips`, so that what is derived
// from the table in memory (the search index, the summary snapshot) changes in
// the same step as the commit that changes the table.
#include <cstdint>
#include <functional>
#include <vector>

#include "catalog/sqlite.hpp"

namespace kestrin::catalog {

class ClipsObserver {
 public:
  virtual ~ClipsObserver() = default;

  // Called by the store in place of the COMMIT of a transaction that
  // inserted, updated or deleted rows of `clips`, still inside the
  // transaction: `rowids` names those rows (in the order first changed, with
  // repeats). The observer may read through `db`, must call `commit` exactly
  // once, and must let a failure of `commit` reach its caller; nothing it
  // does after a successful commit may fail the write.
  virtual void commit_changes(sqlite::Connection& db, const std::vector<std::int64_t>& rowids,
                              const std::function<void()>& commit) = 0;
};

}  // namespace kestrin::catalog
