#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;
using testing_support::read_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// name, type, notnull, default, pk of each column, as SQLite reports them.
std::vector<std::string> columns_of(sqlite::Connection& db, const std::string& table) {
  std::vector<std::string> columns;
  for (auto& row : db.query("PRAGMA table_info(" + table + ")")) {
    columns.push_back(row["name"].get<std::string>() + " " + row["type"].get<std::string>() +
                      (row["notnull"] == 1 ? " NOT NULL" : "") +
                      (row["dflt_value"].is_null() ? "" : " DEFAULT " + row["dflt_value"].get<std::string>()) +
                      (row["pk"] == 1 ? " PK" : ""));
  }
  return columns;
}

std::vector<std::string> index_columns(sqlite::Connection& db, const std::string& index) {
  std::vector<std::string> names;
  for (auto& row : db.query("PRAGMA index_info(" + index + ")")) names.push_back(row["name"].get<std::string>());
  return names;
}

bool has_table(sqlite::Connection& db, const std::string& name) {
  return db.query_value("SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {name}) == 1;
}

TEST(SchemaTest, NewWorkspaceGetsTheWholeSchemaAndNoCopy) {
  DataFolder data;
  Catalogue catalogue(data.text());
  auto db = data.raw();

  EXPECT_THAT(columns_of(db, "clips"),
              ElementsAre("id TEXT PK", "path TEXT NOT NULL", "root TEXT NOT NULL", "relative_path TEXT NOT NULL",
                          "filename TEXT NOT NULL", "location TEXT NOT NULL", "size INTEGER NOT NULL",
                          "modified_ns INTEGER NOT NULL", "fingerprint TEXT NOT NULL",
                          "status TEXT NOT NULL DEFAULT 'pending'", "metadata TEXT", "frame_times TEXT", "ai TEXT",
                          "embedding TEXT", "overrides TEXT", "favourite INTEGER NOT NULL DEFAULT 0", "error TEXT",
                          "seconds REAL", "updated REAL NOT NULL", "offline INTEGER NOT NULL DEFAULT 0",
                          "last_seen REAL", "content_fingerprint TEXT"));
  EXPECT_THAT(columns_of(db, "settings"), ElementsAre("key TEXT PK", "value TEXT NOT NULL"));
  EXPECT_THAT(columns_of(db, "scan_queue"), ElementsAre("seq INTEGER PK", "clip_id TEXT NOT NULL"));
  EXPECT_THAT(columns_of(db, "scan_folders"), ElementsAre("path TEXT PK", "done INTEGER NOT NULL DEFAULT 0"));

  EXPECT_THAT(index_columns(db, "clips_status"), ElementsAre("status"));
  EXPECT_THAT(index_columns(db, "clips_order"), ElementsAre("location", "relative_path", "id"));
  // `path` and `clip_id` are unique: SQLite backs each with an automatic index.
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM pragma_index_list('clips') WHERE \"unique\" = 1 AND origin = 'u'"), 1);
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM pragma_index_list('scan_queue') WHERE \"unique\" = 1"), 1);
  EXPECT_THAT(db.query_value("SELECT sql FROM sqlite_master WHERE name = 'scan_queue'").get<std::string>(),
              ::testing::HasSubstr("AUTOINCREMENT"));

  EXPECT_EQ(db.query_value("PRAGMA user_version"), 3);
  EXPECT_EQ(db.query_value("PRAGMA journal_mode"), "wal");
  EXPECT_FALSE(std::filesystem::exists(data.backups()));
}

TEST(SchemaTest, CreatesTheDataFolderWithItsParents) {
  testing_support::TemporaryFolder folder;
  auto data = folder.path() / "a" / "b" / "data";
  Catalogue catalogue(data.string());
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "catalogue.sqlite3"));
  EXPECT_EQ(catalogue.data(), data);
  EXPECT_EQ(catalogue.db_path(), data / "catalogue.sqlite3");
}

TEST(SchemaTest, ReopeningACurrentDatabaseMakesNoCopy) {
  DataFolder data;
  { Catalogue first(data.text()); }
  Catalogue second(data.text());
  EXPECT_FALSE(std::filesystem::exists(data.backups()));
}

// A database of an earlier version: a `clips` table with fewer columns and
// nothing else.
void make_old_database(const DataFolder& data, int version) {
  auto db = data.raw();
  db.execute(
      "CREATE TABLE clips (id TEXT PRIMARY KEY, path TEXT UNIQUE NOT NULL, root TEXT NOT NULL, "
      "relative_path TEXT NOT NULL, filename TEXT NOT NULL, location TEXT NOT NULL, size INTEGER NOT NULL, "
      "modified_ns INTEGER NOT NULL, fingerprint TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', "
      "metadata TEXT, ai TEXT, favourite INTEGER NOT NULL DEFAULT 0, updated REAL NOT NULL)");
  db.execute(
      "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
      "updated) VALUES ('c1', 'R:\\a.mov', 'R:', 'a.mov', 'a.mov', 'R:', 5, 6, 'f', 7.0)");
  db.execute("PRAGMA user_version = " + std::to_string(version));
}

class UpgradeTest : public ::testing::TestWithParam<int> {};

TEST_P(UpgradeTest, CopiesTheOldDatabaseThenAddsWhatIsMissing) {
  DataFolder data;
  make_old_database(data, GetParam());
  std::vector<std::string> old_columns;
  {
    auto db = data.raw();
    old_columns = columns_of(db, "clips");
  }

  Catalogue catalogue(data.text());

  auto names = data.backup_names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(before-0\.2-\d+\.sqlite3)"))) << names[0];
  sqlite::Connection copy((data.backups() / names[0]).string(), false);
  EXPECT_EQ(copy.query_value("PRAGMA user_version"), GetParam());
  EXPECT_FALSE(has_table(copy, "settings"));
  EXPECT_EQ(copy.query_value("SELECT id FROM clips"), "c1");

  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), 3);
  old_columns.insert(old_columns.end(),
                     {"offline INTEGER NOT NULL DEFAULT 0", "last_seen REAL", "content_fingerprint TEXT"});
  EXPECT_EQ(columns_of(db, "clips"), old_columns);
  EXPECT_EQ(db.query_value("SELECT id FROM clips"), "c1");
  for (const char* name : {"settings", "scan_queue", "scan_folders", "clips_status", "clips_order"})
    EXPECT_TRUE(has_table(db, name)) << name;
}

INSTANTIATE_TEST_SUITE_P(OlderVersions, UpgradeTest, ::testing::Values(0, 1));

// A catalogue of the first version with its whole schema, as a program
// without offline footage left it.
void make_first_version_database(const DataFolder& data) {
  { Catalogue current(data.text()); }
  auto db = data.raw();
  db.execute("DROP INDEX clips_offline");
  for (const char* column : {"content_fingerprint", "last_seen", "offline"})
    db.execute(std::string("ALTER TABLE clips DROP COLUMN ") + column);
  db.execute(
      "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
      "updated) VALUES ('c1', 'R:\\a.mov', 'R:', 'a.mov', 'a.mov', 'R:', 5, 6, 'f', 7.5)");
  db.execute("PRAGMA user_version = 2");
}

TEST(SchemaTest, AFirstVersionCatalogueIsCopiedThenOpensWithNothingOffline) {
  DataFolder data;
  make_first_version_database(data);

  Catalogue catalogue(data.text());

  auto names = data.backup_names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(before-schema-3-\d+\.sqlite3)"))) << names[0];
  sqlite::Connection copy((data.backups() / names[0]).string(), false);
  EXPECT_EQ(copy.query_value("PRAGMA user_version"), 2);

  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), 3);
  EXPECT_EQ(db.query_value("SELECT offline FROM clips WHERE id = 'c1'"), 0);
  // The best known of when the file was last seen: when it was last updated.
  EXPECT_EQ(db.query_value("SELECT last_seen FROM clips WHERE id = 'c1'"), 7.5);
  EXPECT_TRUE(db.query_value("SELECT content_fingerprint FROM clips WHERE id = 'c1'").is_null());
  EXPECT_TRUE(has_table(db, "clips_offline"));
  EXPECT_EQ(catalogue.state()["offline"], 0);
}

TEST(SchemaTest, AStepIsTakenAgainWithoutHarmWhenItsNumberWasLost) {
  // As when an older program reopened the catalogue and set its own number.
  DataFolder data;
  { Catalogue current(data.text()); }
  {
    auto db = data.raw();
    db.execute(
        "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
        "updated, offline, last_seen) VALUES ('c1', 'R:\\a.mov', 'R:', 'a.mov', 'a.mov', 'R:', 5, 6, 'f', 7.5, 1, "
        "3.0)");
    db.execute("PRAGMA user_version = 2");
  }
  Catalogue catalogue(data.text());
  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), 3);
  EXPECT_EQ(db.query_value("SELECT offline FROM clips"), 1);
  EXPECT_EQ(db.query_value("SELECT last_seen FROM clips"), 3.0);
}

TEST(SchemaTest, ALaterCatalogueKeepsItsNumber) {
  DataFolder data;
  { Catalogue current(data.text()); }
  data.raw().execute("PRAGMA user_version = 40");
  Catalogue catalogue(data.text());
  EXPECT_EQ(data.raw().query_value("PRAGMA user_version"), 40);
  EXPECT_FALSE(std::filesystem::exists(data.backups()));
}

TEST(SchemaTest, FailedCopyStopsBeforeTheSchemaIsTouched) {
  DataFolder data;
  make_old_database(data, 1);
  data.folder().write("data/backups", "a file where the backups folder belongs");
  std::string before = read_file(data.database());

  EXPECT_THROW(Catalogue catalogue(data.text()), IoFailure);

  EXPECT_EQ(read_file(data.database()), before);
  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), 1);
  EXPECT_FALSE(has_table(db, "settings"));
}

TEST(SchemaTest, DamagedFileFailsWithADatabaseError) {
  DataFolder data;
  data.folder().write("data/catalogue.sqlite3", std::string(8192, '\x5a'));
  EXPECT_THROW(Catalogue catalogue(data.text()), DatabaseError);
  EXPECT_FALSE(std::filesystem::exists(data.backups()));
}

}  // namespace
}  // namespace kestrin::catalog
