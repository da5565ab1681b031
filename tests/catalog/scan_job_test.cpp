/*
 * Checks the job record, the JSON object a catalogue keeps in memory and under the settings key
 * job, and the worker that runs beside it. The recovery tests write a record straight into the
 * database, open a catalogue on it and see which active states become paused or interrupted. The
 * record tests change it through update_job() and replace_job() and compare memory with the stored
 * text, field order included, also after a restart and a failed write. The last test follows the
 * worker from its start to its end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;

constexpr const char* INTERRUPTED = "Interrupted when the app closed. Resume when ready.";

struct RecoveryCase {
  const char* name;
  Json stored;
  // Fields the recovery changes; empty when the record must stay as stored.
  Json changes;
};

void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.name; }

// A field the record already has keeps its place and a new one goes to the end, which the text
// comparisons rely on. The record is taken by value, so the shared samples stay as they are.
Json with_changes(Json record, const Json& changes) {
  for (const auto& [field, value] : changes.items()) record[field] = value;
  return record;
}

class RecoveryTest : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryTest, TurnsAnActiveScanIntoAPausedOrInterruptedOne) {
  const auto& c = GetParam();
  DataFolder data;
  { Catalogue first(data.text()); }
  // Stored compactly, unlike the house style, to see whether it is rewritten.
  std::string stored_text = c.stored.dump();
  // The catalogue opened and closed just above has created the settings table this writes to.
  data.store_setting("job", stored_text);

  Catalogue catalogue(data.text());

  if (c.changes.empty()) {
    EXPECT_EQ(catalogue.job(), c.stored);
    EXPECT_EQ(data.setting("job"), stored_text) << "rewritten";
  } else {
    Json expected = with_changes(c.stored, c.changes);
    EXPECT_EQ(to_json_text(catalogue.job()), to_json_text(expected));
    EXPECT_EQ(data.setting("job"), to_json_text(expected));
  }
}

const Json SAMPLE_RUNNING = {{"state", "running"}, {"root", "R:\\Footage"}, {"limit", 3},
                             {"index", 1},         {"full", false},         {"stage", "analysis"},
                             {"total", 3},         {"done", 1},             {"errors", 0},
                             {"reused", 0},        {"started", 1700000000.5}, {"current", "A\\b.mov"},
                             {"phase", "Sampling five frames"}, {"message", ""}, {"warnings", Json::array()},
                             {"ids", {"aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb", "cccccccccccccccccccc"}}};
const Json SAMPLE_DISCOVERING = {{"state", "discovering"}, {"root", "R:\\Footage"}, {"limit", 50},
                                 {"index", 0},             {"full", false},         {"stage", "discovery"},
                                 {"current", "Reading folder structure\u2026"}, {"ids", Json::array()}};
const Json FULL_PAUSING = {{"state", "pausing"}, {"root", "R:\\Footage"}, {"full", true}, {"stage", "discovery"},
                           {"total", 120},       {"cursor", 17},          {"current", "R:\\Footage\\B"},
                           {"phase", "Finding video files"}, {"message", "Finishing the current clip before pausing."},
                           {"ids", Json::array()}};

// An active scan is paused if it has something to resume: three ids for SAMPLE_RUNNING, or a full
// inventory, as FULL_PAUSING shows with empty ids. Without either, as in SAMPLE_DISCOVERING, it
// becomes interrupted. Records in review, complete or paused are left byte for byte, so their
// changes are empty.
INSTANTIATE_TEST_SUITE_P(
    States, RecoveryTest,
    ::testing::Values(
        RecoveryCase{"running_with_ids_pauses", SAMPLE_RUNNING,
                     {{"state", "paused"}, {"current", ""}, {"message", INTERRUPTED}}},
        RecoveryCase{"sample_discovering_is_interrupted", SAMPLE_DISCOVERING,
                     {{"state", "interrupted"}, {"current", ""}, {"message", INTERRUPTED}}},
        RecoveryCase{"full_pausing_pauses", FULL_PAUSING,
                     {{"state", "paused"}, {"current", ""}, {"message", INTERRUPTED}}},
        RecoveryCase{"running_without_ids_is_interrupted", {{"state", "running"}, {"ids", Json::array()}},
                     {{"state", "interrupted"}, {"current", ""}, {"message", INTERRUPTED}}},
        RecoveryCase{"review_stays", with_changes(FULL_PAUSING, {{"state", "review"}}), Json::object()},
        RecoveryCase{"complete_stays", with_changes(SAMPLE_RUNNING, {{"state", "complete"}, {"finished", 1.5}}),
                     Json::object()},
        RecoveryCase{"paused_stays", with_changes(SAMPLE_RUNNING, {{"state", "paused"}}), Json::object()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobRecordTest, FreshCatalogueIsIdleAndWritesNothing) {
  DataFolder data;
  Catalogue catalogue(data.text());
  EXPECT_EQ(to_json_text(catalogue.job()), R"({"state": "idle"})");
  // There is no row at all: the idle record exists in memory until something changes it.
  EXPECT_FALSE(data.setting("job"));
}

TEST(JobRecordTest, StoredValueThatIsNoJsonObjectFailsTheStart) {
  // The first text is cut off before its closing brace; the second is valid JSON but an array, not
  // an object.
  for (const char* stored : {"{\"state\": \"running\"", "[\"running\"]"}) {
    DataFolder data;
    { Catalogue first(data.text()); }
    data.store_setting("job", stored);
    EXPECT_ANY_THROW(Catalogue catalogue(data.text())) << stored;
  }
}

TEST(JobRecordTest, UpdateAddsNewFieldsAndKeepsTheOthersInOrderAcrossARestart) {
  DataFolder data;
  {
    Catalogue catalogue(data.text());
    catalogue.replace_job({{"state", "review"}, {"inventory", {{{"location", "A"}, {"count", 2}, {"ready", 0}}}},
                           {"ids", Json::array()}});
    catalogue.update_job({{"state", "running"}, {"phase", "Reading video metadata"}, {"current", "Straße.mov"}});
  }
  const std::string expected =
      R"({"state": "running", "inventory": [{"location": "A", "count": 2, "ready": 0}], "ids": [], )"
      R"("phase": "Reading video metadata", "current": "Stra\u00dfe.mov"})";
  EXPECT_EQ(data.setting("job"), expected);
  // `running` with a full false record and empty ids is recovered at the
  // restart; the order of the untouched fields is what matters here.
  Catalogue reopened(data.text());
  Json record = reopened.job();
  std::vector<std::string> fields;
  for (const auto& [field, value] : record.items()) fields.push_back(field);
  // message stands last because the recovery added it; current was there already and kept its
  // place when it was emptied.
  EXPECT_THAT(fields, ::testing::ElementsAre("state", "inventory", "ids", "phase", "current", "message"));
  EXPECT_EQ(record["inventory"][0]["count"], 2);
}

TEST(JobRecordTest, ReplacingDropsEveryFieldOfThePreviousRecord) {
  DataFolder data;
  Catalogue catalogue(data.text());
  catalogue.replace_job({{"state", "complete"}, {"message", "Scan complete."}, {"finished", 2.5}});
  catalogue.replace_job({{"state", "discovering"}, {"ids", Json::array()}});
  EXPECT_EQ(data.setting("job"), R"({"state": "discovering", "ids": []})");
  EXPECT_EQ(catalogue.job(), (Json{{"state", "discovering"}, {"ids", Json::array()}}));
}

// A change that could not be stored is undone in memory too, so that the
// record never shows what neither a worker nor the catalogue stands behind.
TEST(JobRecordTest, FailedWriteReachesTheCallerAndMemoryReturnsToWhatItWas) {
  DataFolder data;
  Catalogue catalogue(data.text());
  catalogue.replace_job({{"state", "running"}, {"done", 1}});
  // Aborts each INSERT into settings from here on, which makes both record changes below fail at
  // the write.
  data.raw().execute("CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk full'); END");

  EXPECT_THROW(catalogue.update_job({{"done", 2}}), DatabaseError);
  // Had the 2 stayed in memory, the record would claim progress that the stored text, still at 1,
  // does not have.
  EXPECT_EQ(catalogue.job()["done"], 1);
  EXPECT_THROW(catalogue.replace_job({{"state", "idle"}}), DatabaseError);
  EXPECT_EQ(catalogue.job(), (Json{{"state", "running"}, {"done", 1}}));
  EXPECT_EQ(data.setting("job"), R"({"state": "running", "done": 1})");
}

TEST(JobRecordTest, SummaryCopyLeavesOutIdsOnly) {
  DataFolder data;
  Catalogue catalogue(data.text());
  catalogue.replace_job({{"state", "paused"}, {"ids", {"a", "b"}}, {"exclusions", {"Proxies"}}, {"cursor", 4}});
  EXPECT_EQ(catalogue.job_summary(), (Json{{"state", "paused"}, {"exclusions", {"Proxies"}}, {"cursor", 4}}));
  EXPECT_EQ(catalogue.state()["job"], catalogue.job_summary());
  EXPECT_EQ(catalogue.job()["ids"], (Json{"a", "b"}));
}

TEST(WorkerTest, AliveFromItsStartUntilItsBodyHasReturned) {
  DataFolder data;
  Catalogue catalogue(data.text());
  EXPECT_FALSE(catalogue.worker().exists());
  EXPECT_FALSE(catalogue.worker_alive());

  std::promise<void> release;
  // A shared_future can be copied, unlike a plain future, so the lambda captures it by value and
  // stays copyable itself.
  auto released = release.get_future().share();
  {
    std::lock_guard guard(catalogue.lock);  // as the scan controls do
    // The body holds at released.wait() before it changes the record, so the two checks below see
    // a worker that is certainly unfinished.
    catalogue.start_worker([&catalogue, released] {
      released.wait();
      catalogue.update_job({{"state", "complete"}});
    });
    EXPECT_TRUE(catalogue.worker_alive());
  }
  EXPECT_TRUE(catalogue.worker_alive());
  // Must come before the wait, since the worker cannot return until the promise is fulfilled.
  release.set_value();
  catalogue.worker().wait();
  EXPECT_FALSE(catalogue.worker_alive());
  EXPECT_EQ(catalogue.job()["state"], "complete");
}

}  // namespace
}  // namespace kestrin::catalog
