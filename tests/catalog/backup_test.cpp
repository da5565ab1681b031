/*
 * Checks that each backup is a database of its own, with the clips and the schema version in it
 * and a name that differs from the previous one, and that a backups folder which cannot be created
 * is reported.
 */
#include <gtest/gtest.h>

#include <regex>

#include "catalog/catalogue.hpp"
#include "catalog/store/schema_steps.hpp"
#include "catalog_fixture.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;
using testing::insert_clip;

TEST(BackupTest, CopiesTheDatabaseUnderAUniqueTimestampedName) {
  DataFolder data;
  Catalogue catalogue(data.text());
  insert_clip(catalogue, {{"id", "c1"}});

  std::string first = catalogue.backup();
  // Taken right after the first, mostly within the same second, so the time in the name alone
  // would not keep them apart.
  std::string second = catalogue.backup();

  EXPECT_NE(first, second);
  const std::regex name(R"(catalogue-\d{8}-\d{6}-\d+\.sqlite3)");
  for (const auto& copy : {first, second}) {
    std::filesystem::path path(copy);
    EXPECT_EQ(path.parent_path(), data.backups());
    EXPECT_TRUE(std::regex_match(path.filename().string(), name)) << copy;
    sqlite::Connection db(copy, false);
    EXPECT_EQ(db.query_value("SELECT id FROM clips"), "c1");
    EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  }
  EXPECT_EQ(data.backup_names().size(), 2u);
}

TEST(BackupTest, BackupsFolderThatCannotBeCreatedIsAnIoFailure) {
  DataFolder data;
  Catalogue catalogue(data.text());
  // A plain file in the folder's place keeps the folder from being created.
  data.folder().write("data/backups", "in the way");
  EXPECT_THROW(catalogue.backup(), IoFailure);
}

}  // namespace
}  // namespace kestrin::catalog
