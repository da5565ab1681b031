#pragma once
// Copies of the database made on request.
#include <string>

#include "catalog/store/store.hpp"

namespace kestrin::catalog {

// Copies the database into `backups` as
// catalogue-<YYYYMMDD-HHMMSS>-<ns>.sqlite3 and returns the copy's full path
// text. IoFailure when the backups folder cannot be created.
std::string backup_database(Store& store);

}  // namespace kestrin::catalog
