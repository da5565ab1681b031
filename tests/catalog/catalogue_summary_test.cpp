/*
 * Checks the figures that `state()` reports about the clips: counts by status, totals, locations,
 * roots and offline clips. The first tests compare small catalogues with literal results. The
 * `SummaryMirror` tests instead change the table in many ways and, after each group of changes,
 * compare the summary read with the search index built against plain SQL on the same database.
 * Most comparisons are made on JSON text, so key order and the difference between 0 and 0.0 count
 * as well as the values.
 */
#include <gtest/gtest.h>

#include <random>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;
using testing::insert_clip;
using testing::insert_clips;

TEST(SummaryTest, EmptyCatalogueShowsZerosAsIntegers) {
  DataFolder data;
  Catalogue catalogue(data.text());
  Json summary = catalogue.state();
  // Compared as text because a parsed comparison would accept 0.0 where an integer 0 is wanted.
  EXPECT_EQ(to_json_text(summary),
            R"({"counts": {}, "totals": {"total": 0, "bytes": 0, "favourites": 0, "seconds": 0}, )"
            R"("locations": [], "roots": [], "job": {"state": "idle"}, )"
            R"("cache": {"frames_bytes": 0, "preview_bytes": 0, "preview_count": 0, "preview_limit_gb": 20}, )"
            R"("offline": 0})");
}

TEST(SummaryTest, CountsAndOrdersTheClips) {
  DataFolder data;
  Catalogue catalogue(data.text());
  insert_clip(catalogue, {{"id", "c1"}, {"status", "ready"}, {"location", "b"}, {"root", "S:\\Two"}, {"size", 100},
                          {"favourite", 1}, {"seconds", 2.5}});
  insert_clip(catalogue, {{"id", "c2"}, {"status", "ready"}, {"location", "B"}, {"root", "R:\\One"}, {"size", 200},
                          {"seconds", 1.0}});
  // This clip has no `seconds`, so the total comes from the other two: 2.5 + 1.0 = 3.5. The sizes
  // add up to 100 + 200 + 300 = 600.
  insert_clip(catalogue, {{"id", "c3"}, {"status", "error"}, {"location", "b"}, {"root", "R:\\One"}, {"size", 300}});

  Json summary = catalogue.state();

  EXPECT_EQ(summary["counts"], (Json{{"error", 1}, {"ready", 2}}));
  EXPECT_EQ(to_json_text(summary["totals"]), R"({"total": 3, "bytes": 600, "favourites": 1, "seconds": 3.5})");
  // Byte order: upper case sorts before lower case.
  EXPECT_EQ(to_json_text(summary["locations"]), R"([{"location": "B", "count": 1}, {"location": "b", "count": 2}])");
  // Two clips share "R:\One", which must be listed once.
  EXPECT_EQ(summary["roots"], (Json{"R:\\One", "S:\\Two"}));
}

TEST(SummaryTest, SecondsStayZeroWhenNoClipHasBeenTimed) {
  DataFolder data;
  Catalogue catalogue(data.text());
  insert_clip(catalogue, {{"id", "c1"}});
  // The default row has a size of 1000 and no `seconds`. A sum over nothing but NULLs is NULL,
  // which has to read as the integer 0.
  EXPECT_EQ(to_json_text(catalogue.state()["totals"]), R"({"total": 1, "bytes": 1000, "favourites": 0, "seconds": 0})");
}

// The summary's figures come from the search index's copy once it is built;
// whatever the copy holds, they must read as SQLite's own queries read them,
// byte for byte.
class SummaryMirror : public ::testing::Test {
 protected:
  // Must stay above `catalogue`, whose initialiser calls `data.text()`; members are built in
  // declaration order and destroyed in reverse.
  DataFolder data;
  Catalogue catalogue{data.text()};
  // A fixed seed repeats the same rows and choices on each run, so a failure can be reproduced.
  std::mt19937_64 random{19};
  int next_id = 0;

  // The database part as the plain queries give it.
  Json queried() {
    return catalogue.connect(Access::read, [](sqlite::Connection& db) {
      Json counts = Json::object();
      for (auto& row : db.query("SELECT status, COUNT(*) AS n FROM clips GROUP BY status"))
        counts[row["status"].get<std::string>()] = row["n"];
      Json part = Json::object();
      // The keys are added in the order the summary uses (counts, totals, locations, roots,
      // offline), since the two sides are compared as text.
      part["counts"] = counts;
      part["totals"] = *db.query_row(
          "SELECT COUNT(*) AS total, COALESCE(SUM(size), 0) AS bytes, COALESCE(SUM(favourite), 0) AS favourites, "
          "COALESCE(SUM(seconds), 0) AS seconds FROM clips");
      part["locations"] = Json::array();
      for (auto& row : db.query("SELECT location, COUNT(*) AS count FROM clips GROUP BY location ORDER BY location"))
        part["locations"].push_back(row);
      part["roots"] = Json::array();
      for (auto& row : db.query("SELECT DISTINCT root FROM clips ORDER BY root")) part["roots"].push_back(row["root"]);
      part["offline"] = db.query_value("SELECT COUNT(*) FROM clips WHERE offline = 1");
      return part;
    });
  }

  // The summary without `job` and `cache`, read with the index built.
  Json summarised() {
    BrowseRequest request;
    request.query = "anything";  // a search builds the index first
    catalogue.browse(request);
    Json summary = catalogue.state();
    // These two parts have no counterpart in `queried()`, so they must go before the texts can
    // match.
    summary.erase("job");
    summary.erase("cache");
    return summary;
  }

  template <class T>
  const T& any(const std::vector<T>& values) {
    // Both bounds are inclusive, hence size - 1. The list must not be empty: 0 - 1 would wrap
    // round to a huge index.
    return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
  }
  double seconds() { return std::uniform_real_distribution<double>(0.1, 900)(random); }

  Json random_row() {
    // Repeated list entries act as weights: {0, 0, 1} marks about one clip in three, and {0, 1, 1}
    // below gives about two in three a time. Rows without a time keep NULLs in the sum. Names such
    // as "B" and "b" differ just by case, which tests the byte ordering and grouping.
    Json row{{"id", "c" + std::to_string(next_id++)},
             {"status", any<std::string>({"pending", "sampled", "ready", "error"})},
             {"location", any<std::string>({"B", "b", "Coast", "\u00dcber", "a b"})},
             {"root", any<std::string>({"R:\\One", "S:\\Two", "r:\\one"})},
             {"size", std::uniform_int_distribution<std::int64_t>(0, std::int64_t(1) << 40)(random)},
             {"favourite", any<int>({0, 0, 1})},
             {"offline", any<int>({0, 0, 1})}};
    if (any<int>({0, 1, 1})) row["seconds"] = seconds();
    return row;
  }

  // Needs at least one row made before it, or the range would end at -1. It can name a clip
  // deleted earlier, in which case the statement using it changes nothing.
  std::string any_id() { return "c" + std::to_string(std::uniform_int_distribution<int>(0, next_id - 1)(random)); }

  void expect_mirrored(const char* after) {
    EXPECT_EQ(to_json_text(summarised()), to_json_text(queried())) << "after " << after;
  }
};

TEST_F(SummaryMirror, ReadsAsTheQueriesThroughCommitsOfEveryKind) {
  std::vector<Json> rows;
  for (int i = 0; i < 400; ++i) rows.push_back(random_row());
  insert_clips(catalogue, rows);
  expect_mirrored("the first rows");

  // Each call opens its own write connection, so the loops below produce a run of small commits
  // rather than one large one.
  auto write = [&](const std::string& sql, const sqlite::Parameters& parameters) {
    catalogue.connect(Access::write, [&](sqlite::Connection& db) { db.execute(sql, parameters); });
  };
  for (int i = 0; i < 20; ++i) write("UPDATE clips SET favourite = 1 - favourite WHERE id = ?", {any_id()});
  expect_mirrored("favourite toggles");
  for (int i = 0; i < 20; ++i) write("UPDATE clips SET offline = 1 - offline WHERE id = ?", {any_id()});
  expect_mirrored("offline marks");
  // Seconds changed in the middle of the rowid order: their sum is taken
  // again in that order.
  for (int i = 0; i < 20; ++i) write("UPDATE clips SET seconds = ?, status = 'ready' WHERE id = ?", {seconds(), any_id()});
  // Takes times away again, so clips must also be able to leave the sum.
  for (int i = 0; i < 5; ++i) write("UPDATE clips SET seconds = NULL WHERE id = ?", {any_id()});
  expect_mirrored("analysis times");
  for (int i = 0; i < 10; ++i) write("DELETE FROM clips WHERE id = ?", {any_id()});
  // Moves about a seventh of the rows to a location and a root that did not exist before, so new
  // groups must appear in their sorted places. SQLite does not treat a backslash as an escape, so
  // the root is stored as T:\.
  write("UPDATE clips SET location = 'New', root = 'T:\\' WHERE rowid % 7 = 0", {});
  expect_mirrored("deletions and moves");
  rows.clear();
  for (int i = 0; i < 30; ++i) rows.push_back(random_row());
  insert_clips(catalogue, rows);
  expect_mirrored("more rows");
  // With no rows left the groups must vanish and the sums must fall back to integer zeros.
  write("DELETE FROM clips", {});
  expect_mirrored("emptying the table");
}

TEST_F(SummaryMirror, ReadsAsTheQueriesAfterABatchAppliedInBulk) {
  std::vector<Json> rows;
  for (int i = 0; i < 6000; ++i) rows.push_back(random_row());
  insert_clips(catalogue, rows);
  expect_mirrored("the first rows");
  // More than a thousand rows, fewer than a fifth of the table: applied to
  // the copy in one bulk step, rows moved and timed in the middle.
  catalogue.connect(Access::write, [&](sqlite::Connection& db) {
    // With rowids 1 to 6000 this hits 1, 6, 11 and so on, 1200 rows in all. COALESCE also gives a
    // time to clips that had none: 0.5 * 1.5 = 0.75.
    db.execute("UPDATE clips SET seconds = COALESCE(seconds, 0.5) * 1.5, favourite = 1 WHERE rowid % 5 = 1");
  });
  expect_mirrored("the batch");
}

TEST_F(SummaryMirror, ValuesTheFiguresCannotMirrorAreCountedBySQLite) {
  insert_clip(catalogue, {{"id", "c1"}, {"size", 100}, {"seconds", 1.25}});
  insert_clip(catalogue, {{"id", "c2"}, {"size", 1.5}});  // a REAL in an INTEGER column
  expect_mirrored("a fractional size");
  EXPECT_EQ(to_json_text(summarised()["totals"]), R"({"total": 2, "bytes": 101.5, "favourites": 0, "seconds": 1.25})");
  // Removing the fractional size leaves whole numbers, so the bytes must return from 101.5 to a
  // plain integer 100.
  catalogue.connect(Access::write, [](sqlite::Connection& db) { db.execute("DELETE FROM clips WHERE id = 'c2'"); });
  catalogue.connect(Access::write,
                    [](sqlite::Connection& db) { db.execute("UPDATE clips SET seconds = 'slow' WHERE id = 'c1'"); });
  // SQLite keeps 'slow' as text and SUM counts it as zero; the summary must give the same result.
  expect_mirrored("a text in seconds");
  catalogue.connect(Access::write,
                    [](sqlite::Connection& db) { db.execute("UPDATE clips SET seconds = 0.0 WHERE id = 'c1'"); });
  // A stored 0.0 makes the sum a REAL, so it reads 0.0, unlike the integer 0 of a catalogue where
  // no clip has a time.
  EXPECT_EQ(to_json_text(summarised()["totals"]), R"({"total": 1, "bytes": 100, "favourites": 0, "seconds": 0.0})");
  expect_mirrored("a zero time");
}

}  // namespace
}  // namespace kestrin::catalog
