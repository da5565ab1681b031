// The search index follows every commit to clips made through the store, and
// nothing else: commits that fail, blocks that commit by themselves, writes
// the hooks do not report.
#include "catalog/search/search_index.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "catalog_fixture.hpp"
#include "search_fixture.hpp"

namespace kestrin::catalog {
namespace {

using testing::clip;
using testing::description;
using ::testing::ElementsAre;

class IndexFollowsCommits : public testing::SearchTest {
 protected:
  std::vector<std::string> found(const std::string& word) { return ids(search(word)); }
  Json count() {
    return catalogue.connect(Access::read,
                             [](sqlite::Connection& db) { return db.query_value("SELECT COUNT(*) FROM clips"); });
  }
};

TEST_F(IndexFollowsCommits, BlockThatCommitsChangesToClipsItselfIsRefused) {
  add(clip("a").described(description("Harbour")));
  EXPECT_THAT(found("harbour"), ElementsAre("a"));
  EXPECT_THROW(catalogue.connect(Access::write,
                                 [&](sqlite::Connection& db) {
                                   db.execute("UPDATE clips SET ai = ? WHERE id = 'a'",
                                              {to_json_text(description("Forest"))});
                                   db.execute("COMMIT");
                                 }),
               DatabaseError);
  EXPECT_THAT(found("harbour"), ElementsAre("a"));
  EXPECT_THAT(found("forest"), ElementsAre());
  // Other tables are not guarded.
  catalogue.connect(Access::write, [](sqlite::Connection& db) {
    db.execute("INSERT INTO settings VALUES ('k', 'v')");
    db.execute("COMMIT");
    db.execute("BEGIN");
  });
  EXPECT_EQ(data.setting("k"), "v");
}

TEST_F(IndexFollowsCommits, RowsNoHookReportsAreNoticedByTheirCount) {
  add(clip("a").described(description("Harbour")));
  add(clip("b").described(description("Harbour boats")));
  EXPECT_THAT(found("harbour"), ElementsAre("a", "b"));
  // REPLACE deletes the row it conflicts with without telling the hooks.
  write(
      "INSERT OR REPLACE INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, "
      "fingerprint, updated, ai) SELECT 'c', path, root, relative_path, filename, location, size, modified_ns, "
      "fingerprint, updated, ? FROM clips WHERE id = 'a'",
      {to_json_text(description("Forest"))});
  EXPECT_THAT(found("harbour"), ElementsAre("b"));
  EXPECT_THAT(found("forest"), ElementsAre("c"));
  // So does a DELETE of the whole table, which reports no row at all.
  EXPECT_EQ(catalogue.state()["totals"]["total"], 2);
  write("DELETE FROM clips");
  EXPECT_EQ(catalogue.state()["totals"]["total"], 0);
  EXPECT_THAT(found("harbour"), ElementsAre());
  EXPECT_EQ(search("folder")["total"], 0);
}

TEST_F(IndexFollowsCommits, WritesPastTheStoreAreNoticedWhenTheCountDiffers) {
  add(clip("a").described(description("Harbour")));
  EXPECT_THAT(found("harbour"), ElementsAre("a"));
  // Pages read one after another: their reading connections remember the count.
  EXPECT_EQ(browse({})["total"], 1);
  EXPECT_EQ(browse({})["total"], 1);
  auto db = data.raw();
  db.execute(
      "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
      "updated, ai) VALUES ('b', '/b', '/', 'b', 'b.mov', 'Coast', 1, 1, 'f', 1, ?)",
      {to_json_text(description("Harbour"))});
  EXPECT_EQ(browse({})["total"], 2);
  EXPECT_THAT(ids(browse({})), ElementsAre("a", "b"));
  EXPECT_THAT(found("harbour"), ElementsAre("a", "b"));
  db.execute("DELETE FROM clips WHERE id = 'a'");
  EXPECT_EQ(browse({})["total"], 1);
  EXPECT_THAT(found("harbour"), ElementsAre("b"));
}

TEST(SearchIndexCommits, CommitThatFailsLeavesTheIndexAsItWas) {
  testing::DataFolder data;
  Store store(data.text());
  SearchIndex index(store);
  store.observe_clips(&index);
  store.connect(Access::write, [](sqlite::Connection& db) {
    db.execute(
        "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, "
        "fingerprint, updated) VALUES ('a', '/a', '/', 'a', 'a.mov', 'Coast', 1, 1, 'f', 1)");
  });
  EXPECT_EQ(index.read().table().size(), 1u);

  EXPECT_THROW(
      store.connect(
          Access::write,
          [&](sqlite::Connection& db) {
            db.execute("DELETE FROM clips WHERE id = 'a'");
            index.commit_changes(db, ClipChanges{{1}, false}, [] { throw DatabaseError("disk I/O error", 10); });
          }),
      DatabaseError);
  auto reading = index.read();
  EXPECT_EQ(reading.table().size(), 1u);
  EXPECT_EQ(reading.table().slot(reading.table().order()[0]).rowid, 1);
}

// The status the index holds for the clip with that rowid; "" when it has none.
std::string indexed_status(SearchIndex& index, std::int64_t rowid) {
  auto reading = index.read();
  const ClipTable& table = reading.table();
  for (std::uint32_t slot : table.order()) {
    if (table.slot(slot).rowid != rowid) continue;
    for (const char* status : {"pending", "ready", "error"})
      if (table.slot(slot).status == table.text_id(status)) return status;
  }
  return "";
}

// A session runs many transactions on one connection (an inventory lists a
// folder that way); each commits through the index on its own.
TEST(SearchIndexCommits, EveryTransactionOfASessionCommitsThroughTheIndex) {
  testing::DataFolder data;
  Store store(data.text());
  SearchIndex index(store);
  store.observe_clips(&index);
  EXPECT_EQ(index.read().table().size(), 0u);

  store.session([&](Session& session) {
    for (const char* id : {"a", "b"})
      session.transaction(Access::write, [&](sqlite::Connection& db) {
        db.execute(
            "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, "
            "fingerprint, updated) VALUES (?, '/' || ?, '/', ?, ? || '.mov', 'Coast', 1, 1, 'f', 1)",
            {id, id, id, id});
      });
    EXPECT_EQ(index.read().table().size(), 2u);

    // The row count stays: only the update hook can tell the index.
    session.transaction(Access::write,
                        [](sqlite::Connection& db) { db.execute("UPDATE clips SET status = 'ready' WHERE id = 'a'"); });
    EXPECT_EQ(indexed_status(index, 1), "ready");

    // A transaction rolled back leaves nothing behind for the next one.
    EXPECT_THROW(session.transaction(Access::write,
                                     [](sqlite::Connection& db) {
                                       db.execute("UPDATE clips SET status = 'error' WHERE id = 'b'");
                                       throw std::runtime_error("stopped");
                                     }),
                 std::runtime_error);
    EXPECT_THROW(session.transaction(Access::write,
                                     [](sqlite::Connection& db) {
                                       db.execute("UPDATE clips SET status = 'error' WHERE id = 'b'");
                                       db.execute("COMMIT");
                                     }),
                 DatabaseError);
    session.transaction(Access::write,
                        [](sqlite::Connection& db) { db.execute("UPDATE clips SET status = 'ready' WHERE id = 'b'"); });
  });
  EXPECT_EQ(indexed_status(index, 1), "ready");
  EXPECT_EQ(indexed_status(index, 2), "ready");
  Json stored = store.connect(Access::read, [](sqlite::Connection& db) {
    return db.query_value("SELECT group_concat(status) FROM clips");
  });
  EXPECT_EQ(stored, "ready,ready");
}

TEST_F(IndexFollowsCommits, SummaryFollowsEveryCommitToClips) {
  EXPECT_EQ(catalogue.state()["totals"]["total"], 0);
  add(clip("a"));
  EXPECT_EQ(catalogue.state()["totals"]["total"], 1);
  write("UPDATE clips SET status = 'ready', seconds = 2.5");
  Json state = catalogue.state();
  EXPECT_EQ(state["counts"], (Json{{"ready", 1}}));
  EXPECT_EQ(to_json_text(state["totals"]), R"({"total": 1, "bytes": 1000, "favourites": 0, "seconds": 2.5})");
  // A connection of its own is not a commit through the store: the snapshot
  // stays until the next one.
  data.raw().execute("UPDATE clips SET status = 'error'");
  EXPECT_EQ(catalogue.state()["counts"], (Json{{"ready", 1}}));
  write("UPDATE clips SET favourite = 1");
  EXPECT_EQ(catalogue.state()["counts"], (Json{{"error", 1}}));
}

}  // namespace
}  // namespace kestrin::catalog
