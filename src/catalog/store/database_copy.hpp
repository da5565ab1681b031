#pragma once
// Internal to the catalogue: the pieces shared by the copy before an upgrade
// and the backups made on request.
#include <cstdint>
#include <filesystem>

#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {

// `backups` in the data folder, created when missing (its parent must exist).
// IoFailure with the system's message when it cannot be created.
std::filesystem::path backups_folder(const std::filesystem::path& data);

// Wall-clock nanoseconds since the epoch, strictly increasing within the
// process, so that two copies can never be given the same name.
std::int64_t unique_nanoseconds();

// Copies the whole database of `source` into a new file with the online
// backup facility. A copy that fails leaves no file behind.
void copy_database(sqlite::Connection& source, const std::filesystem::path& destination);

}  // namespace kestrin::catalog
