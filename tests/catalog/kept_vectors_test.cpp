// The search index is built from the kept vectors of clip_vectors where they
// still match their clip, and from the embedding's text everywhere else,
// with the same result; the triggers drop a kept vector whenever its clip's
// row could have changed it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>

#include "catalog/search/kept_vector.hpp"
#include "catalog/search/search_index.hpp"
#include "catalog/store/clip_change_log.hpp"
#include "catalog/store/schema_steps.hpp"
#include "catalog/store/store.hpp"
#include "catalog_fixture.hpp"
#include "support/lib/eventually.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;

// The vector is fixed by its seed, so a test can build it again to compare. Sixteen components
// keep the byte counts below small.
std::vector<double> unit_vector(int seed) {
  std::vector<double> v(16);
  double sum = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = std::sin(seed * 1.7 + static_cast<double>(i) * 0.9) + 0.01 * seed;
    sum += v[i] * v[i];
  }
  // The sum is complete before this loop and is not changed by it, so each component is divided by
  // the same length and the result has length 1.
  for (double& value : v) value /= std::sqrt(sum);
  return v;
}

std::string vector_text(const std::vector<double>& v) { return to_json_text(Json(v)); }

// One run of the program: the store and its index.
struct Opened {
  // The store is declared before the index because the index is constructed from it. Observing is
  // what lets a commit through this store reach the index.
  explicit Opened(const DataFolder& data) : store(data.text()), index(store) { store.observe_clips(&index); }
  Store store;
  SearchIndex index;

  // The quantized vector the index holds for the clip with that id.
  QuantizedVector held(const std::string& id) {
    // Slots carry the row number and not the text id, so the id is first turned into its rowid.
    auto rowid = store.connect(Access::read, [&](sqlite::Connection& db) {
      return db.query_value("SELECT rowid FROM clips WHERE id = ?", {id}).get<std::int64_t>();
    });
    // The table is a reference obtained from this reading, so the reading is held in a variable
    // for as long as the slots are used.
    auto reading = index.read();
    const ClipTable& table = reading.table();
    for (std::uint32_t slot : table.order()) {
      if (table.slot(slot).rowid != rowid) continue;
      // A slot without this flag has no quantized vector to compare. The check only records a
      // failure, naming the clip, and the search goes on.
      EXPECT_TRUE(table.slot(slot).flags & ClipTable::QUANTIZED) << id;
      auto l1 = table.level1(slot), l2 = table.level2(slot);
      // Both levels are copied into vectors of their own, because the result outlives the reading
      // they come from.
      return QuantizedVector{table.slot(slot).scalars, {l1.begin(), l1.end()}, {l2.begin(), l2.end()}};
    }
    // A missing clip fails the test without stopping it. The empty vector returned then differs
    // from a real one in the caller's comparison too.
    ADD_FAILURE() << "no slot for " << id;
    return {};
  }
};

// Writes through the store, not past it, so an observing index is told of the new clip. The
// embedding goes in as JSON text, and the path and names follow from the id: "a" becomes /f/a.mov.
void insert(Store& store, const std::string& id, const std::vector<double>& vector) {
  store.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute(
        "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
        "updated, embedding) VALUES (?, ?, '/f', ?, ?, 'A', 1, 1, 'f', 1, ?)",
        {id, "/f/" + id + ".mov", id + ".mov", id + ".mov", vector_text(vector)});
  });
}

std::int64_t kept_count(const DataFolder& data) {
  return data.raw().query_value("SELECT COUNT(*) FROM clip_vectors").get<std::int64_t>();
}

// Compares the scalars exactly, with no tolerance: a kept vector has to stand in for the one made
// from the text bit for bit.
void expect_same(const QuantizedVector& a, const QuantizedVector& b) {
  EXPECT_EQ(a.level1, b.level1);
  EXPECT_EQ(a.level2, b.level2);
  EXPECT_EQ(a.scalars.scale1, b.scalars.scale1);
  EXPECT_EQ(a.scalars.scale2, b.scalars.scale2);
  EXPECT_EQ(a.scalars.level1_norm, b.scalars.level1_norm);
  EXPECT_EQ(a.scalars.rest1_norm, b.scalars.rest1_norm);
  EXPECT_EQ(a.scalars.rest2_norm, b.scalars.rest2_norm);
  EXPECT_EQ(a.scalars.norm, b.scalars.norm);
}

TEST(KeptVectorTest, BytesGiveBackTheVectorAndOtherLengthsNothing) {
  auto vector = quantize(unit_vector(3));
  ASSERT_TRUE(vector);
  auto bytes = encode_kept_vector(*vector);
  // Sixteen components at two levels take 32 bytes after the header.
  EXPECT_EQ(bytes.size(), KEPT_VECTOR_HEADER + 32);
  auto decoded = decode_kept_vector({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(decoded);
  expect_same(*decoded, *vector);
  // Lengths that cannot hold a vector: nothing, 24 bytes of header alone, and 1 or 3 bytes after
  // it, which do not divide into two levels of equal length.
  for (std::size_t length : {std::size_t(0), std::size_t(24), std::size_t(25), std::size_t(24 + 3)})
    EXPECT_FALSE(decode_kept_vector(std::string(length, '\1'))) << length;
}

class KeptVectors : public ::testing::Test {
 protected:
  // Three clips, built once so that their vectors are kept.
  void SetUp() override {
    // No vector is kept yet at this point, so what the index holds here can only come from the
    // embeddings' text. That makes it the reference for the later builds. The store closes when
    // SetUp ends, and each test opens the catalogue anew.
    Opened first(data);
    for (int i = 0; i < 3; ++i) insert(first.store, ids[i], unit_vector(i));
    for (const auto& id : ids) from_text.push_back(first.held(id));
    // Kept in the background once the index is built.
    ASSERT_TRUE(testing_support::eventually([&] { return kept_count(data) == 3; }));
  }

  DataFolder data;
  const std::vector<std::string> ids = {"a", "b", "c"};
  // In the order of ids: from_text[1] is the vector of clip b.
  std::vector<QuantizedVector> from_text;
};

TEST_F(KeptVectors, FirstBuildKeepsTheVectorsTheNextReadsThemAlike) {
  EXPECT_EQ(kept_count(data), 3);
  // The lowest form stands for the three rows: one row of a lower form would pull it down.
  EXPECT_EQ(data.raw().query_value("SELECT MIN(form) FROM clip_vectors"), KEPT_VECTOR_FORM);
  Opened again(data);
  for (std::size_t i = 0; i < ids.size(); ++i) expect_same(again.held(ids[i]), from_text[i]);
}

TEST_F(KeptVectors, KeptVectorIsReadInsteadOfTheText) {
  // A's kept bytes replaced by B's, past the triggers: only a build that
  // reads the kept vector holds B's for A.
  data.raw().execute("UPDATE clip_vectors SET vector = (SELECT vector FROM clip_vectors WHERE id = 'b') WHERE id = 'a'");
  Opened again(data);
  // Reading a's own text would give from_text[0] here.
  expect_same(again.held("a"), from_text[1]);
}

// Clip a gets b's bytes and a form one too high, so a build that overlooked the form would show
// b's vector for a. Clip c keeps its form, but its 56 bytes are cut to 29, which leaves 5 after
// the header.
TEST_F(KeptVectors, KeptVectorOfAnotherFormOrLengthIsIgnored) {
  auto db = data.raw();
  db.execute("UPDATE clip_vectors SET vector = (SELECT vector FROM clip_vectors WHERE id = 'b') WHERE id = 'a'");
  db.execute("UPDATE clip_vectors SET form = form + 1 WHERE id = 'a'");
  db.execute("UPDATE clip_vectors SET vector = substr(vector, 1, 29) WHERE id = 'c'");
  Opened again(data);
  expect_same(again.held("a"), from_text[0]);
  expect_same(again.held("c"), from_text[2]);
  // A whole row is 24 + 32 = 56 bytes. Clip b was left alone, so a count of three means that a and
  // c were written again. This is awaited because keeping happens in the background.
  EXPECT_TRUE(testing_support::eventually([&] {
    return data.raw().query_value("SELECT COUNT(*) FROM clip_vectors WHERE form = ? AND length(vector) = 56",
                                  {KEPT_VECTOR_FORM}) == 3;
  })) << "both are kept again from their text";
}

// Writes past the store, as another program's would be: the triggers run all the same.
TEST_F(KeptVectors, ChangesThatMayAlterAClipsVectorDropItsKeptOne) {
  // One change to the clips table and the ids that must still have a kept vector after it, in id
  // order.
  struct Case {
    const char* what;
    const char* sql;
    std::vector<std::string> left;
  };
  // Setting the embedding to itself drops the vector too, so writing the column is enough,
  // whatever the value. The replacing insert is a case of its own because SQLite runs delete
  // triggers for a replaced row only when recursive triggers are on. The favourite shows that
  // writes to other columns leave the vector alone.
  const std::vector<Case> cases = {
      {"a new embedding", "UPDATE clips SET embedding = embedding WHERE id = 'a'", {"b", "c"}},
      {"a new id", "UPDATE clips SET id = 'z' WHERE id = 'a'", {"b", "c"}},
      {"a deletion", "DELETE FROM clips WHERE id = 'a'", {"b", "c"}},
      {"a replacing insert",
       "INSERT OR REPLACE INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, "
       "fingerprint, updated) SELECT id, path, root, relative_path, filename, location, size, modified_ns, "
       "fingerprint, updated FROM clips WHERE id = 'a'",
       {"b", "c"}},
      {"a favourite", "UPDATE clips SET favourite = 1, status = 'ready', seconds = 2 WHERE id = 'a'", {"a", "b", "c"}},
  };
  for (const auto& change : cases) {
    auto db = data.raw();
    // Each change is tried inside a savepoint and undone, so the next case starts from the same
    // three vectors.
    db.execute("SAVEPOINT trial");
    db.execute(change.sql);
    std::vector<std::string> left;
    for (auto& row : db.query("SELECT id FROM clip_vectors ORDER BY id")) left.push_back(row["id"]);
    EXPECT_EQ(left, change.left) << change.what;
    // ROLLBACK TO undoes the change but leaves the savepoint open. RELEASE then ends it, and with
    // it the transaction it began.
    db.execute("ROLLBACK TO trial");
    db.execute("RELEASE trial");
  }
}

TEST_F(KeptVectors, ChangedEmbeddingIsReadFromItsNewText) {
  // With no store open, only the trigger can drop a's old vector. Clip b's row is not written, so
  // its vector has to come out as before.
  data.raw().execute("UPDATE clips SET embedding = ? WHERE id = 'a'", {vector_text(unit_vector(7))});
  Opened again(data);
  expect_same(again.held("a"), *quantize(unit_vector(7)));
  expect_same(again.held("b"), from_text[1]);
}

TEST_F(KeptVectors, CommitsKeepTheVectorsTheyWrite) {
  {
    Opened running(data);
    running.index.read();  // current: commits are applied, not left to a build
    insert(running.store, "d", unit_vector(4));
    // The trigger drops a's old vector inside this transaction, so the row found for a below was
    // written for the new embedding.
    running.store.connect(Access::write, [&](sqlite::Connection& db) {
      db.execute("UPDATE clips SET embedding = ? WHERE id = 'a'", {vector_text(unit_vector(8))});
    });
  }
  // The expected bytes as a string built from both ends, so that zero bytes inside do not cut it
  // short. The cast to text in the queries below makes the blob comparable with it.
  auto bytes_of = [](const std::vector<double>& vector) {
    auto encoded = encode_kept_vector(*quantize(vector));
    return std::string(encoded.begin(), encoded.end());
  };
  auto db = data.raw();
  EXPECT_EQ(db.query_value("SELECT CAST(vector AS TEXT) FROM clip_vectors WHERE id = 'd'"), bytes_of(unit_vector(4)));
  EXPECT_EQ(db.query_value("SELECT CAST(vector AS TEXT) FROM clip_vectors WHERE id = 'a'"), bytes_of(unit_vector(8)));
  // Three from the set-up and d: a's vector was replaced, not added.
  EXPECT_EQ(kept_count(data), 4);
}

TEST_F(KeptVectors, CatalogueWithoutTheTableOrItsTriggersIsBuiltFromText) {
  auto db = data.raw();
  // With b's bytes stored under a, the vector held for a tells whether the kept row or the text
  // was read.
  db.execute("UPDATE clip_vectors SET vector = (SELECT vector FROM clip_vectors WHERE id = 'b') WHERE id = 'a'");
  // A catalogue whose version number came from another program's steps.
  db.execute("DROP TRIGGER clip_vectors_drop_on_update");
  {
    Opened again(data);
    // The table and the false row are still there. One missing trigger is enough for the kept
    // vectors to be passed over, since without it they may be out of date.
    expect_same(again.held("a"), from_text[0]);
  }
  // Opening runs the step again only below its version: the trigger stays missing.
  db.execute("DROP TABLE clip_vectors");
  // Without the table the build must still succeed, from the text alone.
  Opened without(data);
  expect_same(without.held("a"), from_text[0]);
}

TEST(KeptVectorsSchemaTest, BaseVersionIsCopiedThenGainsTheTableAndTriggers) {
  DataFolder data;
  { Store made(data.text()); }
  {
    auto db = data.raw();
    // The triggers sit on clips, so dropping clip_vectors alone would leave them behind.
    for (const char* name : {"clip_vectors_drop_on_insert", "clip_vectors_drop_on_update", "clip_vectors_drop_on_delete"})
      db.execute(std::string("DROP TRIGGER ") + name);
    db.execute("DROP TABLE clip_vectors");
    // Opening compares this number with the current schema version, so lowering it makes the next
    // Store run the later steps again.
    db.execute("PRAGMA user_version = 2");
  }
  { Store upgraded(data.text()); }
  // Creating the catalogue made no backup. The one found here comes from the upgrade.
  ASSERT_EQ(data.backup_names().size(), 1u);
  EXPECT_TRUE(std::regex_match(data.backup_names()[0], std::regex(R"(before-schema-\d+-\d+\.sqlite3)")));
  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  // The pattern is anchored at the start of the name, so an index SQLite makes by itself, whose
  // name begins with sqlite_autoindex, is not counted.
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'clip_vectors%'"), 4)
      << "the table and three triggers";
  // Run again, as after an older program set the version back: nothing changes.
  db.execute("PRAGMA user_version = 2");
  { Store again(data.text()); }
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'clip_vectors%'"), 4);
}

TEST(KeptVectorsSchemaTest, TheirTriggersAreNoSignOfClipsRemovedUnseen) {
  DataFolder data;
  { Store made(data.text()); }
  auto db = data.raw();
  ClipChangeLog log(db);
  db.execute("BEGIN");
  db.execute(
      "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, "
      "updated) VALUES ('a', '/a', '/', 'a', 'a', 'A', 1, 1, 'f', 1)");
  // Writing the embedding fires the trigger that deletes from clip_vectors. That delete must not
  // look to the log like a removal of clips.
  db.execute("UPDATE clips SET embedding = '[1]' WHERE id = 'a'");
  ClipChanges changes = log.take();
  // The insert and the update each report the row, so the same rowid stands here twice.
  EXPECT_EQ(changes.rowids.size(), 2u);
  EXPECT_FALSE(changes.unreported_removals_possible);
  db.execute("DELETE FROM clips WHERE id = 'a'");
  // A real delete from clips does raise the sign. The take before it returned false, so the sign
  // comes from this statement.
  EXPECT_TRUE(log.take().unreported_removals_possible);
  db.execute("COMMIT");
}

}  // namespace
}  // namespace kestrin::catalog
