#include <gmock/gmock.h>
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

// The version of a catalogue that has every step before `step`.
int version_before(const SchemaStep& step) {
  // Each step raises the version by one, so the step at index 3 runs on a catalogue at
  // BASE_SCHEMA_VERSION + 3. Steps are told apart by their run function, not by name.
  const auto& steps = schema_steps();
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].run == step.run) return BASE_SCHEMA_VERSION + static_cast<int>(i);
  // ADD_FAILURE() records the failure and goes on, so the function still has to return a value.
  ADD_FAILURE() << "no such step: " << step.name;
  return BASE_SCHEMA_VERSION;
}
using testing_support::read_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// name, type, notnull, default, pk of each column, as SQLite reports them.
std::vector<std::string> columns_of(sqlite::Connection& db, const std::string& table) {
  std::vector<std::string> columns;
  for (auto& row : db.query("PRAGMA table_info(" + table + ")")) {
    // Builds one line for each column, such as "status TEXT NOT NULL DEFAULT 'pending'". The
    // default is the SQL text as written, quotes included, and pk is 1 for the first column of the
    // primary key.
    columns.push_back(row["name"].get<std::string>() + " " + row["type"].get<std::string>() +
                      (row["notnull"] == 1 ? " NOT NULL" : "") +
                      (row["dflt_value"].is_null() ? "" : " DEFAULT " + row["dflt_value"].get<std::string>()) +
                      (row["pk"] == 1 ? " PK" : ""));
  }
  return columns;
}

// Works for indexes on plain columns: for an expression SQLite reports a null name, which cannot
// be read as a string.
std::vector<std::string> index_columns(sqlite::Connection& db, const std::string& index) {
  std::vector<std::string> names;
  for (auto& row : db.query("PRAGMA index_info(" + index + ")")) names.push_back(row["name"].get<std::string>());
  return names;
}

// Looks at the name alone, whatever the type, so it finds indexes as well as tables; the upgrade
// tests use it for both.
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
                          "seconds REAL", "updated REAL NOT NULL", "source_timecode TEXT", "source_reel TEXT",
                          "still_hashes TEXT", "offline INTEGER NOT NULL DEFAULT 0", "last_seen REAL",
                          "content_fingerprint TEXT"));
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

  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  // WAL mode is recorded in the database file, so this separate connection sees what the catalogue
  // chose.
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

// The parameter is the user_version of the old file. The copy must still carry it and have no
// settings table, which shows that the copy was taken before the schema changed.
TEST_P(UpgradeTest, CopiesTheOldDatabaseThenAddsWhatIsMissing) {
  DataFolder data;
  make_old_database(data, GetParam());
  std::vector<std::string> old_columns;
  {
    // This block closes the raw connection before the catalogue opens the file.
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
  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  // The old columns stay as they are; the steps add their own.
  old_columns.insert(old_columns.end(), {"source_timecode TEXT", "source_reel TEXT", "still_hashes TEXT",
                                         "offline INTEGER NOT NULL DEFAULT 0", "last_seen REAL",
                                         "content_fingerprint TEXT"});
  // ALTER TABLE ADD COLUMN puts new columns at the end, so the expected list is the old one
  // followed by the six new ones in the order they are added.
  EXPECT_EQ(columns_of(db, "clips"), old_columns);
  EXPECT_EQ(db.query_value("SELECT id FROM clips"), "c1");
  for (const char* name : {"settings", "scan_queue", "scan_folders", "clips_status", "clips_order", "clips_by_duration"})
    EXPECT_TRUE(has_table(db, name)) << name;
  EXPECT_FALSE(has_table(db, "clips_by_title")) << "its table has no overrides column";
}

// 0 is what SQLite reports for a file whose version was never set.
INSTANTIATE_TEST_SUITE_P(OlderVersions, UpgradeTest, ::testing::Values(0, 1));

// The browsing indexes, as SQLite lists them.
std::vector<std::string> browse_indexes(sqlite::Connection& db) {
  std::vector<std::string> names;
  for (auto& row : db.query("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'clips_by_%' ORDER BY name"))
    names.push_back(row["name"].get<std::string>());
  return names;
}

// In alphabetical order, as browse_indexes() sorts by name and the lists are compared element by
// element; a new index has to go into its sorted place.
const std::vector<std::string> BROWSE_INDEXES = {
    "clips_by_codec", "clips_by_duration", "clips_by_modified",     "clips_by_orientation",
    "clips_by_picture_area", "clips_by_picture_class", "clips_by_size", "clips_by_title"};

// A catalogue of the base version: made by this program, then set back.
void make_base_version(const DataFolder& data) {
  { Catalogue made(data.text()); }
  auto db = data.raw();
  // The names are collected into a vector first, so no query is being read while the indexes are
  // dropped.
  for (const auto& name : browse_indexes(db)) db.execute("DROP INDEX " + name);
  // Inserted once the indexes are gone, with metadata that is not valid JSON, so that the upgrade
  // has to build the indexes over such a row.
  db.execute(
      "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
      "metadata, ai, updated) VALUES ('c1', 'R:\\a.mov', 'R:', 'a.mov', 'a.mov', 'R:', 5, 6, 'f', '{broken', "
      "'{\"title\": \"Quay\"}', 7.0)");
  db.execute("PRAGMA user_version = 2");
}

// The name of the copy made before an upgrade from a version of the steps.
std::regex upgrade_copy_name() {
  // The number in the name is the version upgraded to, not the one copied: with a current version
  // of 7 a copy would be called before-schema-7-, then digits, then .sqlite3.
  return std::regex("before-schema-" + std::to_string(current_schema_version()) + R"(-\d+\.sqlite3)");
}

TEST(SchemaTest, BaseVersionIsCopiedThenGetsTheBrowsingIndexes) {
  DataFolder data;
  make_base_version(data);

  Catalogue catalogue(data.text());

  auto names = data.backup_names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], upgrade_copy_name())) << names[0];
  sqlite::Connection copy((data.backups() / names[0]).string(), false);
  EXPECT_EQ(copy.query_value("PRAGMA user_version"), 2);
  EXPECT_THAT(browse_indexes(copy), IsEmpty());
  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  EXPECT_EQ(browse_indexes(db), BROWSE_INDEXES);
  EXPECT_EQ(catalogue.clip("c1")["metadata"], "{broken") << "a value that is no JSON does not stop the step";
}

TEST(SchemaTest, CatalogueSetBackByAnOlderProgramIsCopiedAndUpgradedAgain) {
  DataFolder data;
  { Catalogue first(data.text()); }
  data.raw().execute("PRAGMA user_version = 2");  // what an older program writes as it opens
  // The columns and indexes are still there from the first opening, so the steps run over a schema
  // that already has them and must not fail on that.
  Catalogue again(data.text());
  EXPECT_EQ(data.backup_names().size(), 1u);
  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  EXPECT_EQ(browse_indexes(db), BROWSE_INDEXES);
}

TEST(SchemaTest, CatalogueOfALaterVersionKeepsItsNumberAndIsNotCopied) {
  DataFolder data;
  { Catalogue first(data.text()); }
  // Stands above current_schema_version(), so there is no step to run; writing the lower number
  // would hide from a newer program that its schema is in place.
  data.raw().execute("PRAGMA user_version = 99");
  Catalogue again(data.text());
  EXPECT_FALSE(std::filesystem::exists(data.backups()));
  EXPECT_EQ(data.raw().query_value("PRAGMA user_version"), 99);
}

// A catalogue of the first version with its whole schema, as a program
// without offline footage left it.
void make_first_version_database(const DataFolder& data) {
  { Catalogue current(data.text()); }
  auto db = data.raw();
  // The index goes first, because SQLite refuses to drop a column that an index uses.
  db.execute("DROP INDEX clips_offline");
  for (const char* column : {"content_fingerprint", "last_seen", "offline"})
    db.execute(std::string("ALTER TABLE clips DROP COLUMN ") + column);
  // updated is 7.5 so that the upgrade's last_seen can be traced to it; no other value in the row
  // equals it.
  db.execute(
      "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
      "updated) VALUES ('c1', 'R:\\a.mov', 'R:', 'a.mov', 'a.mov', 'R:', 5, 6, 'f', 7.5)");
  db.execute("PRAGMA user_version = 2");
}

TEST(SchemaTest, AnOlderCatalogueIsCopiedThenOpensWithNothingOffline) {
  DataFolder data;
  make_first_version_database(data);

  Catalogue catalogue(data.text());

  auto names = data.backup_names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], upgrade_copy_name())) << names[0];
  sqlite::Connection copy((data.backups() / names[0]).string(), false);
  EXPECT_EQ(copy.query_value("PRAGMA user_version"), 2);

  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  // The default of the new NOT NULL column fills the rows that were already there.
  EXPECT_EQ(db.query_value("SELECT offline FROM clips WHERE id = 'c1'"), 0);
  // The best known of when the file was last seen: when it was last updated.
  EXPECT_EQ(db.query_value("SELECT last_seen FROM clips WHERE id = 'c1'"), 7.5);
  // Stays null, as no content fingerprint is known for a clip from before the column.
  EXPECT_TRUE(db.query_value("SELECT content_fingerprint FROM clips WHERE id = 'c1'").is_null());
  EXPECT_TRUE(has_table(db, "clips_offline"));
  EXPECT_EQ(catalogue.state()["offline"], 0);
}

TEST(SchemaTest, TheVersionBeforeOfflineFootageGetsOnlyItsStep) {
  // As the program before offline footage left it: the browsing indexes and
  // the kept vectors in place, a clip with a kept vector.
  DataFolder data;
  { Catalogue current(data.text()); }
  {
    auto db = data.raw();
    // Steps added after offline footage are undone too: they run again.
    for (const char* name :
         {"clip_index_rows_drop_on_insert", "clip_index_rows_drop_on_update", "clip_index_rows_drop_on_delete"})
      db.execute(std::string("DROP TRIGGER ") + name);
    db.execute("DROP TABLE clip_index_rows");
    db.execute("DROP INDEX clips_offline");
    for (const char* column : {"content_fingerprint", "last_seen", "offline"})
      db.execute(std::string("ALTER TABLE clips DROP COLUMN ") + column);
    // Inserted after the later triggers and columns are gone, so the row looks like one written
    // before the step.
    db.execute(
        "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
        "updated) VALUES ('c1', 'R:\\a.mov', 'R:', 'a.mov', 'a.mov', 'R:', 5, 6, 'f', 7.5)");
    // One byte is enough for the vector, since the test counts the rows and does not read it.
    db.execute("INSERT INTO clip_vectors (id, form, vector) VALUES ('c1', 1, x'00')");
    // Computed from the list of steps, so it stays right when a further step is appended after
    // this one.
    db.execute("PRAGMA user_version = " + std::to_string(version_before(offline_footage_step())));
  }

  Catalogue catalogue(data.text());

  auto names = data.backup_names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], upgrade_copy_name())) << names[0];
  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  EXPECT_EQ(db.query_value("SELECT offline FROM clips"), 0);
  EXPECT_EQ(db.query_value("SELECT last_seen FROM clips"), 7.5);
  EXPECT_TRUE(has_table(db, "clips_offline"));
  EXPECT_EQ(browse_indexes(db), BROWSE_INDEXES);
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM clip_vectors"), 1) << "adding columns keeps the kept vectors";
}

TEST(SchemaTest, FailedCopyStopsBeforeTheSchemaIsTouched) {
  DataFolder data;
  make_old_database(data, 1);
  // A plain file in the place of the folder makes the copy fail, and the upgrade must not go on
  // without one.
  data.folder().write("data/backups", "a file where the backups folder belongs");
  // The whole file is kept, so that a write anywhere in the database would show, not just a
  // changed version or table.
  std::string before = read_file(data.database());

  EXPECT_THROW(Catalogue catalogue(data.text()), IoFailure);

  EXPECT_EQ(read_file(data.database()), before);
  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), 1);
  EXPECT_FALSE(has_table(db, "settings"));
}

// A catalogue as the first schema version left it, its one clip analysed:
// what a program before the upgrade steps made.
void make_base_version_database(const DataFolder& data) {
  {
    Catalogue catalogue(data.text());
    // The clip goes in through the current catalogue; the block then closes it before the columns
    // are dropped.
    insert_clip(catalogue, {{"id", "c1"}, {"status", "ready"}});
  }
  auto db = data.raw();
  // Just these two columns are taken away, so the steps for the others meet a schema that already
  // has them.
  db.execute("ALTER TABLE clips DROP COLUMN source_timecode");
  db.execute("ALTER TABLE clips DROP COLUMN source_reel");
  db.execute("PRAGMA user_version = 2");
}

TEST(SchemaStepsTest, TheBaseVersionIsCopiedThenGainsTheSourceTagColumnsEmpty) {
  DataFolder data;
  make_base_version_database(data);

  Catalogue catalogue(data.text());

  auto names = data.backup_names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(before-schema-\d+-\d+\.sqlite3)"))) << names[0];
  sqlite::Connection copy((data.backups() / names[0]).string(), false);
  EXPECT_EQ(copy.query_value("PRAGMA user_version"), 2);
  EXPECT_EQ(copy.query_value("SELECT COUNT(*) FROM pragma_table_info('clips') WHERE name = 'source_timecode'"), 0);

  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  // Not read yet: the clip was analysed before the file's tags were.
  Json row = db.query_row("SELECT status, source_timecode, source_reel FROM clips WHERE id = 'c1'").value();
  EXPECT_EQ(row["status"], "ready");
  EXPECT_TRUE(row["source_timecode"].is_null());
  EXPECT_TRUE(row["source_reel"].is_null());
}

// An older program that reopens an upgraded catalogue sets its own version
// back; the columns stay, and the next opening finds them there.
TEST(SchemaStepsTest, AStepWhoseColumnsAreAlreadyThereChangesNothing) {
  DataFolder data;
  {
    Catalogue catalogue(data.text());
    insert_clip(catalogue, {{"id", "c1"}});
    catalogue.connect(Access::write, [](sqlite::Connection& db) {
      // Values that a step would lose if it dropped and re-created the columns.
      db.execute("UPDATE clips SET source_timecode = '01:00:00:00', source_reel = 'A001' WHERE id = 'c1'");
    });
  }
  {
    auto db = data.raw();
    db.execute("PRAGMA user_version = 2");
  }

  Catalogue catalogue(data.text());

  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  EXPECT_EQ(db.query_value("SELECT source_timecode || ' ' || source_reel FROM clips"), "01:00:00:00 A001");
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM pragma_table_info('clips') WHERE name LIKE 'source_%'"), 2);
}

TEST(SchemaTest, DamagedFileFailsWithADatabaseError) {
  DataFolder data;
  // 8192 bytes that do not begin with the SQLite header, so the file is not recognised as a
  // database; the failure comes before a copy is made.
  data.folder().write("data/catalogue.sqlite3", std::string(8192, '\x5a'));
  EXPECT_THROW(Catalogue catalogue(data.text()), DatabaseError);
  EXPECT_FALSE(std::filesystem::exists(data.backups()));
}

}  // namespace
}  // namespace kestrin::catalog
