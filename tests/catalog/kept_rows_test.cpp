// The search index reads what it derives from a clip's row (words, filter
// values, summary figures, still key) from the kept rows of clip_index_rows
// where they still match their clip, and from `clips` everywhere else, with
// the same result; the triggers drop a kept row with any change of its clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <stdexcept>

#include "catalog/search/kept_row.hpp"
#include "catalog/search/search_index.hpp"
#include "catalog/store/schema_steps.hpp"
#include "catalog/store/store.hpp"
#include "catalog_fixture.hpp"
#include "media/still_hash.hpp"
#include "support/lib/eventually.hpp"
#include "support/catalog/clip_rows.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;

// Checks that the search index comes out the same whether it is built from the kept rows or from
// the clips. The KeptRows fixture stores one clip of each row shape, notes what an index built
// from the clips holds and waits until the rows are kept; the tests then alter the tables through
// raw connections and start the index again. To see which source a build used, some tests put one
// clip's kept row under another clip's id. The last tests check the encoding of a row and the
// schema step by themselves.
std::string unit_vector_text(int seed) {
  std::vector<double> v(16);
  double sum = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The seed enters both the angle and the offset, so that the clips get different vectors.
    v[i] = std::cos(seed * 1.3 + static_cast<double>(i) * 0.7) + 0.02 * seed;
    sum += v[i] * v[i];
  }
  // Scales the vector to length 1; the sum is complete by now and must not change while the values
  // are divided.
  for (double& value : v) value /= std::sqrt(sum);
  return to_json_text(Json(v));
}

std::string hashes_text() {
  media::StillHashes hashes;
  for (int i = 0; i < 5; ++i) {
    // The factor i + 1 keeps the first hash from being zero and makes all five differ.
    hashes.direct[static_cast<std::size_t>(i)] = 0x0123456789abcdefULL * static_cast<std::uint64_t>(i + 1);
    hashes.mirrored[static_cast<std::size_t>(i)] = ~hashes.direct[static_cast<std::size_t>(i)];
  }
  // One bit for each still: bits 0, 1, 2 and 4 are set, so the fourth still counts as absent
  // although its hashes were filled in above.
  hashes.present = 0b10111;
  return media::still_hashes_text(hashes);
}

// Rows of every shape the index reads; each has an embedding, so that its
// row is kept when it can be.
struct RowCase {
  const char* id;
  // Columns that are added to the ordinary row of insert_case_row() or replace its values.
  Json columns;
};

const std::vector<RowCase>& row_cases() {
  static const std::vector<RowCase> cases = {
      {"plain", {}},
      {"described",
       {{"ai", R"({"title": "Harbour at Night", "description": "Boats and Stra\u00dfe lights", "keywords": ["sea", "boat"], "shot_type": "aerial"})"},
        {"status", "ready"},
        {"seconds", 2.5}}},
      {"overridden",
       {{"ai", R"({"title": "Forest", "shot_type": "ground"})"},
        {"overrides", R"({"title": "Winter forest", "keywords": ["snow"]})"},
        {"favourite", 1}}},
      {"odd_kind", {{"ai", R"({"title": "x", "shot_type": 5})"}}},
      {"malformed_ai", {{"ai", "{not json"}}},
      {"offline_with_stills",
       {{"still_hashes", hashes_text()},
        {"metadata", R"({"duration": 12.5, "width": 1920, "height": 1080})"},
        {"offline", 1},
        {"location", "\u00dcber"}}},
      {"irregular_seconds", {{"seconds", "soon"}}},
      {"irregular_size", {{"size", "big"}}},
      {"favourite_two", {{"favourite", 2}}},
      {"unquantizable", {{"embedding", "[0.0001, 0.0]"}}},
  };
  return cases;
}

void insert_case_row(sqlite::Connection& db, const std::string& id, const Json& columns, int seed) {
  Json row{{"id", id},
           {"path", "/f/Coast/" + id + ".mov"},
           {"root", "/f"},
           {"relative_path", "Coast/" + id + ".mov"},
           {"filename", id + ".mov"},
           {"location", "Coast"},
           {"size", 10 + seed},
           {"modified_ns", 1},
           {"fingerprint", "f"},
           {"updated", 1},
           {"embedding", unit_vector_text(seed)}};
  // Runs after the defaults are set, so a case can replace them: "irregular_size" puts a text
  // where the size was, "unquantizable" its own embedding.
  for (const auto& [name, value] : columns.items()) row[name] = value;
  testing_support::insert_clip_row(db, row);
}

// One run of the program: the store and its index.
struct RowsRun {
  // The index takes the store and is then registered with it, so that it hears of changed clips.
  // Members are destroyed in reverse order: the index goes before the store it was built on, hence
  // the order of the two declarations.
  explicit RowsRun(const DataFolder& data) : store(data.text()), index(store) { store.observe_clips(&index); }
  Store store;
  SearchIndex index;
};

// Everything the index holds of each clip, by id, with text ids replaced by
// their texts (ids depend on the order rows were read in).
std::map<std::string, std::string> held_rows(RowsRun& opened) {
  // The index knows a clip by its rowid only; this map leads back to the id the tests use.
  std::map<std::int64_t, std::string> ids;
  opened.store.connect(Access::read, [&](sqlite::Connection& db) {
    for (auto& row : db.query("SELECT rowid, id FROM clips")) ids[row["rowid"]] = row["id"];
  });
  auto reading = opened.index.read();
  const ClipTable& table = reading.table();
  std::map<std::uint32_t, std::string> texts;
  // A location, status, kind or root that a new case brings in must be added to this list, or at()
  // below throws. Texts the index does not hold are skipped.
  for (const char* text : {"Coast", "\u00dcber", "/f", "pending", "ready", "aerial", "ground"})
    if (table.text_id(text) != ClipTable::NO_TEXT) texts[table.text_id(text)] = text;
  auto text_of = [&](std::uint32_t id) { return id == ClipTable::NO_TEXT ? std::string("-") : texts.at(id); };
  std::map<std::string, std::string> out;
  for (std::uint32_t position = 0; position < table.order().size(); ++position) {
    // The order gives the slot at each position. The position goes into the description, so two
    // indexes that differ only in their order of clips are not equal.
    const std::uint32_t slot = table.order()[position];
    const auto& entry = table.slot(slot);
    std::vector<std::string> sorted;
    // The words are compared as sorted texts, because their numbers in the vocabulary can differ
    // from one build to another.
    for (std::uint32_t word : table.words(slot)) sorted.emplace_back(table.vocabulary().text(word));
    std::sort(sorted.begin(), sorted.end());
    std::string words;
    for (const auto& word : sorted) words += word + " ";
    Json described{{"position", position},
                   {"location", text_of(entry.location)},
                   {"status", text_of(entry.status)},
                   {"kind", text_of(entry.kind)},
                   {"root", text_of(entry.root)},
                   {"flags", entry.flags},
                   {"regular", entry.summary_regular},
                   {"size", entry.size},
                   {"favourite", entry.favourite_value},
                   {"dimension", entry.dimension},
                   {"words", words}};
    // The quantized vector is read only where the flag says there is one; the flags are compared
    // too, so a missing vector still shows up as a difference.
    if (entry.flags & ClipTable::QUANTIZED) {
      auto level = table.level1(slot);
      described["level1"] = std::vector<int>(level.begin(), level.end());
      described["scale1"] = entry.scalars.scale1;
    }
    // Likewise the still key is read only for clips that are flagged as having stills.
    if (entry.flags & ClipTable::STILLS) {
      const StillKey& key = table.still_key(slot);
      described["stills"] = media::still_hashes_text(key.hashes);
      described["duration"] = key.duration;
      described["aspect"] = key.aspect;
    }
    out[ids.at(entry.rowid)] = to_json_text(described);
  }
  // Becomes "null" when the table has no summary. The brackets in the key keep it apart from the
  // clips' ids.
  out["(summary)"] = to_json_text(table.summary().value_or(nullptr));
  return out;
}

std::int64_t kept_rows(const DataFolder& data) {
  return data.raw().query_value("SELECT COUNT(*) FROM clip_index_rows").get<std::int64_t>();
}

// Names the kept clips in the failure message, where a bare count would not tell which one is
// missing.
std::string kept_ids(const DataFolder& data) {
  std::string ids;
  for (auto& row : data.raw().query("SELECT id FROM clip_index_rows ORDER BY id")) ids += row["id"].get<std::string>() + " ";
  return ids;
}

// The clips whose rows can be kept: all but those with values of an unusual
// storage class and the one whose search text cannot be built.
constexpr std::int64_t KEEPABLE = 7;

class KeptRows : public ::testing::Test {
 protected:
  // The inner block ends the first run before a test begins, so that no open index reacts to what
  // the test does to the tables.
  void SetUp() override {
    {
      RowsRun first(data);
      first.store.connect(Access::write, [&](sqlite::Connection& db) {
        int seed = 0;
        // The running seed gives each clip its own size and embedding.
        for (const auto& row : row_cases()) insert_case_row(db, row.id, row.columns, seed++);
      });
      // Read before waiting for the kept rows.
      from_text = held_rows(first);
      // Kept in the background once the index is built.
      ASSERT_TRUE(testing_support::eventually([&] { return kept_rows(data) == KEEPABLE; })) << kept_ids(data);
    }
  }

  DataFolder data;
  // What the index held of each clip in the first run, the reference for later builds.
  std::map<std::string, std::string> from_text;
};

TEST_F(KeptRows, NextStartReadsTheKeptRowsAlike) {
  EXPECT_EQ(data.raw().query_value("SELECT COUNT(*) FROM clip_index_rows WHERE form = ?", {KEPT_ROW_FORM}), KEEPABLE);
  // Two clips have a text where a number belongs, and the third has broken JSON from which no
  // search text can be built.
  EXPECT_EQ(data.raw().query_value("SELECT COUNT(*) FROM clip_index_rows WHERE id IN ('irregular_seconds', "
                                   "'irregular_size', 'malformed_ai')"),
            0);
  {
    // The first comparison is made with all ten clips present, so that kept rows and rows read
    // from `clips` are mixed in one build.
    RowsRun again(data);
    auto from_kept = held_rows(again);
    for (const auto& [id, text] : from_text) EXPECT_EQ(from_kept[id], text) << id;
  }
  // Without the clips that are never kept the summary's figures exist, and
  // they agree too.
  data.raw().execute("DELETE FROM clips WHERE id IN ('irregular_seconds', 'irregular_size', 'malformed_ai')");
  std::map<std::string, std::string> from_kept;
  {
    RowsRun again(data);
    from_kept = held_rows(again);
  }
  // Without this check, two missing summaries would count as agreeing.
  ASSERT_NE(from_kept["(summary)"], "null");
  // With no kept rows left, the next build has to read every clip from `clips`.
  data.raw().execute("DELETE FROM clip_index_rows");
  RowsRun from_clips(data);
  // Compares the whole maps, so clips, positions and summary must all agree.
  EXPECT_EQ(from_kept, held_rows(from_clips));
}

TEST_F(KeptRows, KeptRowIsReadInsteadOfTheClip) {
  // Plain's kept row replaced by that of the described clip, past the
  // triggers: only a build that reads the kept row holds its words for it.
  data.raw().execute(
      "UPDATE clip_index_rows SET row = (SELECT row FROM clip_index_rows WHERE id = 'described') WHERE id = 'plain'");
  RowsRun again(data);
  auto from_kept = held_rows(again);
  // "harbour" is in the described clip's title and nowhere in plain's own row, so it can only have
  // come from the kept row.
  EXPECT_NE(from_kept["plain"], from_text["plain"]);
  EXPECT_NE(from_kept["plain"].find("harbour"), std::string::npos) << from_kept["plain"];
}

TEST_F(KeptRows, KeptRowOfAnotherFormOrUnreadableIsReadFromTheClip) {
  auto db = data.raw();
  // Plain again gets the described clip's row, so that a build which overlooked the changed form
  // would show the wrong words.
  db.execute(
      "UPDATE clip_index_rows SET row = (SELECT row FROM clip_index_rows WHERE id = 'described') WHERE id = 'plain'");
  db.execute("UPDATE clip_index_rows SET form = form + 1 WHERE id = 'plain'");
  // A row cut after nine bytes and, below, an empty one: both still carry the current form, so
  // only decoding can turn them down.
  db.execute("UPDATE clip_index_rows SET row = substr(row, 1, 9) WHERE id = 'overridden'");
  db.execute("UPDATE clip_index_rows SET row = x'' WHERE id = 'odd_kind'");
  RowsRun again(data);
  auto from_kept = held_rows(again);
  // Each of the three rows is refused for itself and its clip read instead; the build as a whole
  // goes on.
  for (const char* id : {"plain", "overridden", "odd_kind"}) EXPECT_EQ(from_kept[id], from_text[id]) << id;
  // Kept in the background while the catalogue is open.
  EXPECT_TRUE(testing_support::eventually([&] {
    // Changing plain's form brought this count down to 6, so reaching 7 again means that plain was
    // kept anew.
    return data.raw().query_value("SELECT COUNT(*) FROM clip_index_rows WHERE form = ?", {KEPT_ROW_FORM}) == KEEPABLE;
  })) << "the row of the other form is kept again";
}

// Writes past the store, as another program's would be: the triggers run all the same.
TEST_F(KeptRows, AnyChangeOfAClipDropsItsKeptRow) {
  struct Case {
    const char* what;
    const char* sql;
  };
  // One change for each way a clip can alter or go. SQLite runs delete triggers for rows that a
  // REPLACE removes only with recursive_triggers on, so the replacing insert depends on the insert
  // trigger.
  const std::vector<Case> cases = {
      {"a favourite", "UPDATE clips SET favourite = 1 WHERE id = 'plain'"},
      {"a status and seconds", "UPDATE clips SET status = 'ready', seconds = 3 WHERE id = 'plain'"},
      {"a description", "UPDATE clips SET ai = '{}' WHERE id = 'plain'"},
      {"overrides", "UPDATE clips SET overrides = '{\"title\": \"t\"}' WHERE id = 'plain'"},
      {"only the time of the update", "UPDATE clips SET updated = 2 WHERE id = 'plain'"},
      {"a new id", "UPDATE clips SET id = 'z' WHERE id = 'plain'"},
      {"a deletion", "DELETE FROM clips WHERE id = 'plain'"},
      {"a replacing insert",
       "INSERT OR REPLACE INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, "
       "fingerprint, updated, embedding) SELECT id, path, root, relative_path, filename, location, size, "
       "modified_ns, fingerprint, updated, embedding FROM clips WHERE id = 'plain'"},
  };
  for (const auto& change : cases) {
    auto db = data.raw();
    // Each case runs inside a savepoint and is undone afterwards, so all of them start from the
    // same seven kept rows.
    db.execute("SAVEPOINT trial");
    db.execute(change.sql);
    EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM clip_index_rows WHERE id = 'plain'"), 0) << change.what;
    // Exactly one row is gone: the triggers must not drop the kept rows of other clips.
    EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM clip_index_rows"), KEEPABLE - 1) << change.what;
    db.execute("ROLLBACK TO trial");
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE closes it before the
    // next case.
    db.execute("RELEASE trial");
  }
}

TEST_F(KeptRows, CommitsKeepTheRowsTheyChange) {
  std::map<std::string, std::string> changed;
  {
    RowsRun running(data);
    running.index.read();  // current: commits are applied, not left to a build
    running.store.connect(Access::write, [&](sqlite::Connection& db) {
      db.execute("UPDATE clips SET favourite = 1, status = 'ready', seconds = 4.0 WHERE id = 'plain'");
      db.execute("UPDATE clips SET ai = '{\"title\": \"Golden hour\"}' WHERE id = 'described'");
      // A clip new to the catalogue, in the same transaction as the two updates. Its seed of 40
      // lies outside those of the fixture's clips.
      insert_case_row(db, "added", {{"overrides", R"({"keywords": ["drone"]})"}}, 40);
    });
    changed = held_rows(running);
    // The updates dropped two kept rows, which are back by now, and the added clip brings one
    // more: 8 in all. There is no waiting here, unlike after the first build.
    EXPECT_EQ(kept_rows(data), KEEPABLE + 1);
  }
  RowsRun again(data);
  auto from_kept = held_rows(again);
  // Compares the index that took in the commit with one built afresh, so a row kept with outdated
  // content would show.
  for (const auto& [id, text] : changed) EXPECT_EQ(from_kept[id], text) << id;
  EXPECT_NE(from_kept["described"].find("golden"), std::string::npos);
}

TEST_F(KeptRows, CatalogueWithoutTheTableOrItsTriggersIsBuiltFromTheClips) {
  auto db = data.raw();
  db.execute(
      "UPDATE clip_index_rows SET row = (SELECT row FROM clip_index_rows WHERE id = 'described') WHERE id = 'plain'");
  // A catalogue whose version number came from another program's steps.
  db.execute("DROP TRIGGER clip_index_rows_drop_on_update");
  {
    RowsRun again(data);
    // One missing trigger is enough for the kept rows to be passed over, since a change of a clip
    // might then have left its old row behind. Plain therefore shows its own words, not the
    // planted ones.
    EXPECT_EQ(held_rows(again)["plain"], from_text["plain"]);
  }
  db.execute("DROP TABLE clip_index_rows");
  RowsRun without(data);
  // With the table gone the index still starts, and all of it equals the reference, summary
  // included.
  EXPECT_EQ(held_rows(without), from_text);
}

TEST(KeptRowBytesTest, GiveBackTheClipAndCutBytesNothing) {
  IndexedClip clip;
  clip.status = "ready";
  clip.root = "/f";
  clip.kind = "aerial";
  // Larger than 32 bits can hold, so a size cut short on the way would be noticed.
  clip.size = 1234567890123;
  clip.favourite_value = 1;
  clip.favourite = true;
  clip.offline = true;
  clip.has_embedding = true;
  // 0.1 has no exact binary form; it comes back equal only if the double is kept bit for bit.
  clip.seconds = 0.1;
  // An empty word and one with a two-byte letter: the words must come back with their exact number
  // and byte lengths.
  clip.words = {"boat", "stra\u00dfe", ""};
  StillKey key;
  key.hashes.direct[2] = 77;
  // 4 is bit 2, which marks the still whose hash was set at index 2.
  key.hashes.present = 4;
  key.duration = 3.5f;
  key.aspect = 1.75f;
  clip.stills = key;
  auto bytes = encode_kept_row(clip);
  ASSERT_TRUE(bytes);
  // Built from the whole range, because the bytes may contain zeros.
  const std::string text(bytes->begin(), bytes->end());
  IndexedClip decoded;
  ASSERT_TRUE(decode_kept_row(text, decoded));
  EXPECT_EQ(decoded.status, clip.status);
  EXPECT_EQ(decoded.root, clip.root);
  EXPECT_EQ(decoded.kind, clip.kind);
  EXPECT_EQ(decoded.size, clip.size);
  EXPECT_EQ(decoded.favourite_value, clip.favourite_value);
  EXPECT_EQ(decoded.seconds, clip.seconds);
  EXPECT_EQ(decoded.words, clip.words);
  EXPECT_TRUE(decoded.favourite && decoded.offline && decoded.has_embedding && !decoded.kind_unreadable);
  ASSERT_TRUE(decoded.stills);
  EXPECT_EQ(decoded.stills->hashes, key.hashes);
  EXPECT_EQ(decoded.stills->duration, key.duration);
  EXPECT_EQ(decoded.stills->aspect, key.aspect);
  // Tries each shorter length from 0 up to one byte less than the full row; none may pass as a row
  // with fewer words or without stills.
  for (std::size_t length = 0; length < text.size(); ++length)
    EXPECT_FALSE(decode_kept_row(text.substr(0, length), decoded)) << length;
  // A byte too many is refused as well, so a row must be used up exactly.
  EXPECT_FALSE(decode_kept_row(text + "x", decoded));

  IndexedClip irregular = clip;
  irregular.seconds_regular = false;
  EXPECT_FALSE(encode_kept_row(irregular));
  // Starts again from the good clip, so that the text failure is the only reason left to refuse
  // it.
  irregular = clip;
  irregular.text_failure = std::make_exception_ptr(std::runtime_error("no text"));
  EXPECT_FALSE(encode_kept_row(irregular));
}

TEST(KeptRowsSchemaTest, EarlierVersionIsCopiedThenGainsTheTableAndTriggers) {
  DataFolder data;
  { Store made(data.text()); }
  {
    auto db = data.raw();
    // Takes a finished catalogue back to its state before the step by removing what the step adds.
    for (const char* name :
         {"clip_index_rows_drop_on_insert", "clip_index_rows_drop_on_update", "clip_index_rows_drop_on_delete"})
      db.execute(std::string("DROP TRIGGER ") + name);
    db.execute("DROP TABLE clip_index_rows");
    // The version before the step, wherever it stands among the steps.
    const auto& steps = schema_steps();
    // A version is the base version plus the number of steps already run. If the step stood at
    // index 2 of the list, the loop would stop at base + 2, and that step would be the next to
    // run. Searching for it keeps the test valid when steps are added before or after it.
    int before = BASE_SCHEMA_VERSION;
    while (before - BASE_SCHEMA_VERSION < static_cast<int>(steps.size()) &&
           steps[static_cast<std::size_t>(before - BASE_SCHEMA_VERSION)].run != index_rows_step().run)
      ++before;
    db.execute("PRAGMA user_version = " + std::to_string(before));
  }
  { Store upgraded(data.text()); }
  // Opening the older catalogue leaves exactly one copy of it, and the name checked next shows
  // that it was made for a schema change.
  ASSERT_EQ(data.backup_names().size(), 1u);
  EXPECT_TRUE(std::regex_match(data.backup_names()[0], std::regex(R"(before-schema-\d+-\d+\.sqlite3)")));
  auto db = data.raw();
  EXPECT_EQ(db.query_value("PRAGMA user_version"), current_schema_version());
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'clip_index_rows%'"), 4)
      << "the table and three triggers";
  // Run again, as after an older program set the version back: nothing changes.
  db.execute("PRAGMA user_version = 2");
  { Store again(data.text()); }
  // The steps ran over a catalogue that already had the table and triggers, so they have to
  // tolerate finding them there.
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'clip_index_rows%'"), 4);
}

}  // namespace
}  // namespace kestrin::catalog
