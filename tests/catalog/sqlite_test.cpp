/*
 * Tests the SQLite wrapper against real database files in temporary folders. A Connection runs SQL
 * and gives rows back as JSON, a Statement is stepped by hand, and the two share prepared
 * statements cached per connection. Failures reported by SQLite arrive as DatabaseError, while
 * wrong use of the wrapper arrives as std::invalid_argument. Remembered values depend on
 * transactions, so their test has to keep its order of writes, commits and reads.
 */
#include "catalog/store/sqlite.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <type_traits>

#include "core/errors.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::catalog::sqlite {
namespace {

using testing_support::TemporaryFolder;

// Checked at compile time: a handler that catches Failure will not catch a database failure along
// with it.
static_assert(!std::is_base_of_v<Failure, DatabaseError>,
              "database failures must stay apart from the user-facing kinds");

class SqliteTest : public ::testing::Test {
 protected:
  // Declared before the connection, so the folder exists when the file is opened and is removed
  // after the connection is closed.
  TemporaryFolder folder;
  Connection db{(folder.path() / "test.sqlite3").string()};
};

TEST_F(SqliteTest, RowsMapColumnNamesToValuesOfTheirStorageType) {
  // Comparing the text shows what comparing values could hide: 1.0 stays a real number, 2^62 stays
  // an integer, and the columns keep the order of the SELECT.
  auto row = db.query_row("SELECT 'harbour' AS t, 42 AS i, 1.0 AS r, NULL AS n, 4611686018427387904 AS big");
  ASSERT_TRUE(row);
  EXPECT_EQ(to_json_text(*row), R"({"t": "harbour", "i": 42, "r": 1.0, "n": null, "big": 4611686018427387904})");
}

TEST_F(SqliteTest, ParametersBindByTheirJsonType) {
  db.execute("CREATE TABLE t (a, b, c, d, e)");
  // SQLite has no boolean storage type, so true comes back as the integer 1 below.
  db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", {"Straße \u00e9", 7, 0.25, nullptr, true});
  auto row = db.query_row("SELECT a, typeof(b) AS tb, b, c, typeof(d) AS td, e FROM t");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (Json{{"a", "Straße \u00e9"}, {"tb", "integer"}, {"b", 7}, {"c", 0.25}, {"td", "null"}, {"e", 1}}));
}

TEST_F(SqliteTest, QueryReturnsEveryRowInOrderAndValueIsNullWithoutRows) {
  db.execute("CREATE TABLE t (x INTEGER)");
  for (int x : {3, 1, 2}) db.execute("INSERT INTO t VALUES (?)", {x});
  auto rows = db.query("SELECT x FROM t ORDER BY x");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["x"], 1);
  EXPECT_EQ(rows[2]["x"], 3);
  // Without a row, query_value gives a JSON null and query_row an empty optional.
  EXPECT_TRUE(db.query_value("SELECT x FROM t WHERE x > 5").is_null());
  EXPECT_FALSE(db.query_row("SELECT x FROM t WHERE x > 5"));
}

TEST_F(SqliteTest, ExecuteReportsChangedRows) {
  db.execute("CREATE TABLE t (x INTEGER)");
  for (int x : {1, 2, 3}) db.execute("INSERT INTO t VALUES (?)", {x});
  // Just the rows holding 2 and 3 meet the condition, so the count is 2 and not the table's 3.
  EXPECT_EQ(db.execute("UPDATE t SET x = x + 10 WHERE x >= 2"), 2);
}

TEST_F(SqliteTest, DatabaseFailuresCarrySqlitesMessage) {
  try {
    db.query("SELECT * FROM nothing_here");
    FAIL() << "no failure";
  } catch (const DatabaseError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("no such table: nothing_here"));
  }
  db.execute("CREATE TABLE t (x TEXT NOT NULL)");
  EXPECT_THROW(db.execute("INSERT INTO t VALUES (NULL)"), DatabaseError);
}

TEST_F(SqliteTest, RefusesMisuseInsteadOfIgnoringIt) {
  db.execute("CREATE TABLE t (x)");
  // Only the first statement would run.
  EXPECT_THROW(db.execute("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"), std::invalid_argument);
  // SQLite itself treats an unbound parameter as NULL, so without this refusal a forgotten value
  // would be stored silently.
  EXPECT_THROW(db.execute("INSERT INTO t VALUES (?)", {}), std::invalid_argument);
  EXPECT_THROW(db.execute("INSERT INTO t VALUES (?)", {Json::object()}), std::invalid_argument);
  // Still zero: no refused call wrote anything, not even the first of the two statements.
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM t"), 0);
  // A closing semicolon and blanks after it do not count as a second statement.
  EXPECT_NO_THROW(db.execute("INSERT INTO t VALUES (1);  \n"));
}

// Each text is prepared once per connection and run again from its cache.
TEST_F(SqliteTest, CachedStatementsRunAgainFromTheStartAndNestedUseGetsACopy) {
  db.execute("CREATE TABLE t (x INTEGER NOT NULL)");
  for (int x : {1, 2, 3}) db.execute("INSERT INTO t VALUES (?)", {x});
  const char* const ordered = "SELECT x FROM t ORDER BY x";
  {
    Statement outer(db, ordered);
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.integer(0), 1);
    // The same text while the cached statement is half-way through.
    EXPECT_EQ(db.query(ordered).size(), 3u);
    // The nested query read all three rows to the end, yet the outer statement goes on at its own
    // second row.
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.integer(0), 2);
  }
  // Left half-way, it starts again from the first row.
  EXPECT_EQ(db.query_value(ordered), 1);
  Statement bound(db, "SELECT COUNT(*) FROM t WHERE x >= ?");
  for (int from : {2, 3}) {
    // Binding again after a step starts a new run with the new value: from 2 counts two rows and
    // from 3 counts one, which is 4 - from.
    bound.bind({from});
    ASSERT_TRUE(bound.step());
    EXPECT_EQ(bound.integer(0), 4 - from);
  }
  // A run that failed leaves the statement usable.
  EXPECT_THROW(db.execute("INSERT INTO t VALUES (?)", {nullptr}), DatabaseError);
  EXPECT_THROW(db.execute("INSERT INTO t VALUES (?)", {}), std::invalid_argument);
  EXPECT_EQ(db.execute("INSERT INTO t VALUES (?)", {4}), 1);
  // Three rows from the start and the 4; neither failed insert left a row.
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM t"), 4);
}

// A remembered value stands for as long as nothing changed the database:
// no other connection committed, and this one wrote nothing that counts.
TEST_F(SqliteTest, RememberedValueStandsUntilTheDatabaseChanges) {
  // The journal mode is stored in the file, so the second connection, opened afterwards, uses it
  // too.
  db.query_value("PRAGMA journal_mode=WAL");
  db.execute("CREATE TABLE t (x)");
  Connection other((folder.path() / "test.sqlite3").string());
  // The transaction gives the value a fixed database state to belong to; each call opens and
  // closes its own, so remembering has to last across transactions.
  auto in_transaction = [&](const char* sql) {
    db.execute("BEGIN");
    Json value = db.remembered_value(sql);
    db.execute("COMMIT");
    return value;
  };
  const char* COUNT = "SELECT COUNT(*) FROM t";
  // random() draws a new number on each run, so two equal answers show that the statement did not
  // run again.
  const char* RANDOM = "SELECT random()";
  const Json drawn = in_transaction(RANDOM);
  EXPECT_EQ(in_transaction(RANDOM), drawn);  // given again, not run again
  EXPECT_EQ(in_transaction(COUNT), 0);

  // A commit by another connection ends every remembered value, so the count is taken again and
  // the random number is drawn anew.
  other.execute("INSERT INTO t VALUES (1)");
  EXPECT_EQ(in_transaction(COUNT), 1);
  EXPECT_NE(in_transaction(RANDOM), drawn);

  db.execute("INSERT INTO t VALUES (2)");
  EXPECT_EQ(in_transaction(COUNT), 2);

  // What a transaction wrote may roll back: it is never remembered.
  db.execute("BEGIN");
  db.execute("INSERT INTO t VALUES (3)");
  // The open transaction sees its own third row. If this 3 were remembered, the check after the
  // rollback would get it in place of 2.
  EXPECT_EQ(db.remembered_value(COUNT), 3);
  db.execute("ROLLBACK");
  EXPECT_EQ(in_transaction(COUNT), 2);

  // Outside a transaction nothing ties the value to a state.
  EXPECT_NE(db.remembered_value(RANDOM), db.remembered_value(RANDOM));
}

TEST(SqliteOpenTest, MissingFileWithoutCreateFails) {
  TemporaryFolder folder;
  // The false turns off creating the file. The check that follows makes sure that the failed
  // attempt leaves no empty database behind.
  EXPECT_THROW(Connection((folder.path() / "absent.sqlite3").string(), false), DatabaseError);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "absent.sqlite3"));
}

TEST(SqliteOpenTest, GarbageFileFailsAtFirstStatement) {
  TemporaryFolder folder;
  auto file = folder.write("garbage.sqlite3", std::string(4096, 'x'));
  // Opening succeeds because SQLite does not read the file's header until a statement needs it;
  // the failure therefore belongs to the first query.
  Connection db(file.string(), false);
  try {
    db.query_value("PRAGMA user_version");
    FAIL() << "no failure";
  } catch (const DatabaseError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("not a database"));
  }
}

TEST(SqliteBackupTest, CopiesTheWholeDatabase) {
  TemporaryFolder folder;
  Connection source((folder.path() / "source.sqlite3").string());
  source.execute("CREATE TABLE t (x)");
  source.execute("INSERT INTO t VALUES ('kept')");
  {
    // The inner block closes the copy, so the check below reads what reached the file. Reopening
    // without creating also proves that the file exists.
    Connection copy((folder.path() / "copy.sqlite3").string());
    source.backup_to(copy);
  }
  Connection reopened((folder.path() / "copy.sqlite3").string(), false);
  EXPECT_EQ(reopened.query_value("SELECT x FROM t"), "kept");
}

}  // namespace
}  // namespace kestrin::catalog::sqlite
