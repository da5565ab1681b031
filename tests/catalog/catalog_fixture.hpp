#pragma once
// Helpers shared by the catalogue tests: a temporary data folder, direct
// database access beside the catalogue, and clip rows with sensible defaults.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalogue.hpp"
#include "catalog/store/sqlite.hpp"
#include "core/json.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::catalog::testing {

class DataFolder {
 public:
  std::filesystem::path path() const { return folder_.path() / "data"; }
  std::string text() const { return path().string(); }
  std::filesystem::path database() const { return path() / "catalogue.sqlite3"; }
  std::filesystem::path backups() const { return path() / "backups"; }
  // Files in `backups`, sorted by name; empty when the folder is missing.
  std::vector<std::string> backup_names() const;
  // A plain connection on the database file, created when missing.
  sqlite::Connection raw() const;
  // The `settings` value of `key`, read past the catalogue.
  std::optional<std::string> setting(const std::string& key) const;
  void store_setting(const std::string& key, const std::string& value) const;

  const testing_support::TemporaryFolder& folder() const { return folder_; }

 private:
  testing_support::TemporaryFolder folder_;
};

// Inserts a clip row; `columns` replaces any of the defaults (a pending clip
// "<id>.mov" below root "R:\\Footage", location "A").
void insert_clip(Catalogue& catalogue, const Json& columns);
// The same for several rows, in one transaction.
void insert_clips(Catalogue& catalogue, const std::vector<Json>& rows);

}  // namespace kestrin::catalog::testing
