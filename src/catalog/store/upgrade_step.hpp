#pragma once
// A change of the catalogue's schema made after version 2. Each step knows
// by the database itself whether it has been made (a column, a table), not
// by a version number, so steps can be added in any order and an older
// catalogue gains every step it lacks, each once.
#include <filesystem>

#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {

struct UpgradeStep {
  const char* name;  // in the name of the copy made before it
  bool (*made)(sqlite::Connection& db);
  // Runs inside one transaction of its own; `data` is the data folder.
  void (*make)(sqlite::Connection& db, const std::filesystem::path& data);
};

// True when table `table` has a column `column`.
bool has_column(sqlite::Connection& db, const char* table, const char* column);

// Column `still_hashes` of `clips` (see media::still_hashes_text), filled for
// every clip whose stills are already in its cache folder.
extern const UpgradeStep STILL_HASHES_STEP;

}  // namespace kestrin::catalog
