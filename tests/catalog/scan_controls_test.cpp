// The scan controls: which control each state accepts, the exact refusal of
// every other, and the checks of a scan request.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"
#include "media/path_text.hpp"
#include "media/scan_rules.hpp"
#include "core/errors.hpp"
#include "support/lib/failure_text.hpp"

namespace kestrin::catalog {
namespace {

using testing::DataFolder;

// attempt() returns this when the control threw no InvalidInput, so one string comparison in the
// table test covers acceptance and refusal alike.
constexpr const char* ACCEPTED = "";
// These refusals are compared word for word with InvalidInput::what(), so a rewording in the
// catalogue has to be made here as well.
constexpr const char* RUNNING = "A scan is already running. Pause it before starting another.";
constexpr const char* PAUSED_START = "Resume or finish the paused scan before starting another.";
constexpr const char* NO_ACTIVE = "There is no active scan to pause.";
constexpr const char* WAIT = "Wait for the current operation to finish.";
constexpr const char* NO_PAUSED = "There is no paused scan to resume.";
constexpr const char* WAIT_END = "Pause the scan and wait for the current operation to finish first.";
constexpr const char* NO_END = "There is no paused scan to end.";

enum class Control { start, pause, resume, retry, end };

// One row of the state table. The state goes into the job record and also names the test, so it
// must be unique and a valid GoogleTest parameter name.
struct StateCase {
  const char* state;
  bool worker_alive;
  // Expected outcome of start, pause, resume, retry and end: ACCEPTED or the refusal.
  const char* outcomes[5];
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.state << (c.worker_alive ? " (worker alive)" : ""); }

// A worker that runs until the test lets it end.
class HeldWorker {
 public:
  // The thread's body captures this object by pointer, so the object must outlive the thread: call
  // release() and then wait for the worker before it goes out of scope.
  void hold(Catalogue& catalogue) {
    catalogue.start_worker([this] {
      std::unique_lock lock(mutex_);
      // The predicate covers a release() that comes before the thread gets here: released_ is
      // already true, so the wait returns at once instead of missing the notification.
      released_changed_.wait(lock, [&] { return released_; });
    });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;  // guarded by mutex_
};

class ControlStateTest : public ::testing::TestWithParam<StateCase> {
 protected:
  void SetUp() override {
    root_ = data_.folder().make_folder("Footage").string();
    // One failed clip whose root is gone, so that a retry is possible and
    // ends at once (paused: the source is unavailable).
    testing::insert_clip(catalogue_, {{"id", "eeeeeeeeeeeeeeeeeeee"},
                                      {"path", "/no-such-root/a.mov"},
                                      {"root", "/no-such-root"},
                                      {"status", "error"}});
  }

  // The other fields are the same for each row, so a different outcome comes from the state or
  // from the live worker.
  Json record_in(const char* state) {
    // A full inventory in its analysis stage with an empty queue: resuming it
    // completes at once.
    return Json{{"state", state},    {"root", root_}, {"full", true},  {"stage", "analysis"},
                {"exclusions", Json::array()}, {"index", 0}, {"total", 0}, {"ids", Json::array()}};
  }

  // Returns the refusal's text, or ACCEPTED. Other exception types are not caught, so they fail
  // the test rather than pass for a refusal.
  std::string attempt(Control control) {
    auto act = [&] {
      switch (control) {
        case Control::start: catalogue_.start_scan(root_, 1); break;
        case Control::pause: catalogue_.pause(); break;
        case Control::resume: catalogue_.resume(false); break;
        case Control::retry: catalogue_.resume(true); break;
        case Control::end: catalogue_.end_scan(); break;
      }
    };
    try {
      act();
    } catch (const InvalidInput& refusal) {
      return refusal.what();
    }
    return ACCEPTED;
  }

  // Declared before catalogue_, whose initialiser reads data_.text(); members are built in this
  // order and destroyed in reverse, so the folder outlasts the catalogue.
  DataFolder data_;
  Catalogue catalogue_{data_.text()};
  std::string root_;
};

// A refused control must have no side effects: the record equals the copy taken before the attempt
// and the pause event is still clear. For an accepted one, just the absence of a refusal is
// checked.
TEST_P(ControlStateTest, AcceptsItsControlsAndRefusesTheOthersLeavingTheRecordAlone) {
  const StateCase& c = GetParam();
  // The order must match StateCase::outcomes, since i picks the control here and the expected text
  // there: 0 is start, 4 is end.
  const Control controls[] = {Control::start, Control::pause, Control::resume, Control::retry, Control::end};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("control " + std::to_string(i));
    // A new one for each control, because released_ is not set back to false and a released
    // HeldWorker no longer blocks.
    HeldWorker worker;
    if (c.worker_alive) worker.hold(catalogue_);
    catalogue_.replace_job(record_in(c.state));
    // An accepted pause leaves the event set. For running, pause is i = 1, and the refused resume
    // at i = 2 would then fail the is_set() check.
    catalogue_.pause_event.clear();
    Json before = catalogue_.job();

    std::string outcome = attempt(controls[i]);
    EXPECT_EQ(outcome, c.outcomes[i]);
    if (outcome != ACCEPTED) {
      EXPECT_EQ(catalogue_.job(), before);
      EXPECT_FALSE(catalogue_.pause_event.is_set());
    }
    // Release before waiting, or a held thread would never end. The wait also covers a worker
    // started by an accepted control, so the next round begins with no thread alive.
    worker.release();
    catalogue_.worker().wait();
  }
}

// The columns are start, pause, resume, retry, end. Retry is accepted in each state without a live
// worker. failed and complete differ in the last column alone: a failed scan can be ended although
// resume refuses it with NO_PAUSED. pausing refuses a second pause with NO_ACTIVE, though its
// worker is still alive.
INSTANTIATE_TEST_SUITE_P(
    EveryState, ControlStateTest,
    ::testing::Values(StateCase{"idle", false, {ACCEPTED, NO_ACTIVE, NO_PAUSED, ACCEPTED, NO_END}},
                      StateCase{"discovering", true, {RUNNING, ACCEPTED, WAIT, WAIT, WAIT_END}},
                      StateCase{"running", true, {RUNNING, ACCEPTED, WAIT, WAIT, WAIT_END}},
                      StateCase{"pausing", true, {RUNNING, NO_ACTIVE, WAIT, WAIT, WAIT_END}},
                      StateCase{"paused", false, {PAUSED_START, NO_ACTIVE, ACCEPTED, ACCEPTED, ACCEPTED}},
                      StateCase{"review", false, {PAUSED_START, NO_ACTIVE, ACCEPTED, ACCEPTED, ACCEPTED}},
                      StateCase{"complete", false, {ACCEPTED, NO_ACTIVE, NO_PAUSED, ACCEPTED, NO_END}},
                      StateCase{"failed", false, {ACCEPTED, NO_ACTIVE, NO_PAUSED, ACCEPTED, ACCEPTED}},
                      StateCase{"cancelled", false, {ACCEPTED, NO_ACTIVE, NO_PAUSED, ACCEPTED, NO_END}},
                      StateCase{"interrupted", false, {ACCEPTED, NO_ACTIVE, NO_PAUSED, ACCEPTED, ACCEPTED}}),
    [](const auto& info) { return std::string(info.param.state); });

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = data_.folder().make_folder("Footage").string(); }
  DataFolder data_;
  Catalogue catalogue_{data_.text()};
  std::string root_;
};

TEST_F(ControlsTest, PauseAsksTheWorkerToStopAndEndKeepsEverything) {
  HeldWorker worker;
  worker.hold(catalogue_);
  // HeldWorker does not touch the record, so the state asserted below comes from pause() alone and
  // stays at pausing until the next replace_job().
  catalogue_.replace_job({{"state", "running"}, {"ids", {"aaaaaaaaaaaaaaaaaaaa"}}});
  catalogue_.pause();
  EXPECT_TRUE(catalogue_.pause_event.is_set());
  EXPECT_EQ(catalogue_.job()["state"], "pausing");
  EXPECT_EQ(catalogue_.job()["message"], "Finishing the current clip before pausing.");
  worker.release();
  catalogue_.worker().wait();

  catalogue_.replace_job({{"state", "paused"}, {"ids", {"aaaaaaaaaaaaaaaaaaaa"}}, {"index", 0}});
  catalogue_.end_scan();
  // Compared as text to check the field order too: state changes in place, ids and index stay, and
  // current and message, which the record lacked, are appended.
  EXPECT_EQ(to_json_text(catalogue_.job()),
            R"({"state": "cancelled", "ids": ["aaaaaaaaaaaaaaaaaaaa"], "index": 0, "current": "", )"
            R"("message": "Scan ended. Catalogued clips are retained."})");
}

TEST_F(ControlsTest, ANewScanReplacesTheRecordWithItsInitialOne) {
  // message, phase and inventory are leftovers that must be missing from the new record, and the
  // event set below must come out cleared.
  catalogue_.replace_job({{"state", "failed"}, {"message", "old"}, {"phase", "x"}, {"inventory", Json::array()}});
  catalogue_.pause_event.set();
  catalogue_.start_scan(root_ + "//./", 7, Json::array({"Proxy"}), false);
  Json record = catalogue_.job();
  catalogue_.worker().wait();
  // started is taken from the record itself, as the clock value cannot be foretold; the text
  // comparison checks the rest along with the field order.
  Json expected = {{"state", "discovering"}, {"root", root_}, {"limit", 7}, {"index", 0}, {"full", false},
                   {"stage", "discovery"}, {"exclusions", {"Proxy"}}, {"total", 0}, {"done", 0}, {"errors", 0},
                   {"reused", 0}, {"started", record["started"]}, {"current", "Reading folder structure\u2026"},
                   {"warnings", Json::array()}, {"ids", Json::array()}};
  EXPECT_EQ(to_json_text(record), to_json_text(expected)) << "the first copy can only be the initial record";
  EXPECT_FALSE(catalogue_.pause_event.is_set());
}

// A catalogue that cannot store the record: the start fails, and no scan is
// left behind in memory without a worker, for a pause to strand.
TEST_F(ControlsTest, AStartWhoseRecordCannotBeStoredLeavesThePreviousRecord) {
  catalogue_.replace_job({{"state", "complete"}, {"message", "Scan complete."}});
  const Json before = catalogue_.job();
  // Creating the trigger writes nothing to settings, so it succeeds; from then on each INSERT into
  // that table is aborted, which is how storing the record fails.
  catalogue_.connect(Access::write, [](sqlite::Connection& db) {
    db.execute("CREATE TRIGGER refuse_job BEFORE INSERT ON settings BEGIN "
               "SELECT RAISE(ABORT, 'database or disk is full'); END");
  });
  for (bool full : {false, true}) {
    EXPECT_ANY_THROW(catalogue_.start_scan(root_, 10, nullptr, full));
    EXPECT_EQ(catalogue_.job(), before);
    EXPECT_FALSE(catalogue_.worker().alive());
    // A record left at discovering would let this pause be accepted, with no worker to act on it.
    EXPECT_EQ(testing_support::failure_text<InvalidInput>([&] { catalogue_.pause(); }), NO_ACTIVE);
    EXPECT_EQ(catalogue_.job(), before);
  }

  catalogue_.connect(Access::write, [](sqlite::Connection& db) { db.execute("DROP TRIGGER refuse_job"); });
  catalogue_.start_scan(root_, 10, nullptr, false);
  catalogue_.worker().wait();
  EXPECT_EQ(catalogue_.job()["state"], "complete");
}

TEST_F(ControlsTest, ANewInventoryEmptiesTheQueueAndRecordsTheRoot) {
  catalogue_.connect(Access::write, [](sqlite::Connection& db) {
    // Leftovers of an earlier inventory, which the new one must clear: if /old survived, the query
    // below would return two folders instead of one.
    db.execute("INSERT INTO scan_queue (clip_id) VALUES ('aaaaaaaaaaaaaaaaaaaa')");
    db.execute("INSERT INTO scan_folders (path, done) VALUES ('/old', 1)");
  });
  catalogue_.start_scan(root_, 100, nullptr, true);
  catalogue_.worker().wait();
  auto folders = catalogue_.connect(Access::read, [](sqlite::Connection& db) {
    return db.query("SELECT path, done FROM scan_folders");
  });
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0]["path"], root_);
  EXPECT_EQ(folders[0]["done"], 1);
  EXPECT_EQ(catalogue_.job()["exclusions"], Json(media::default_exclusions()));
  Json queued = catalogue_.connect(Access::read, [](sqlite::Connection& db) {
    return db.query_value("SELECT COUNT(*) FROM scan_queue");
  });
  EXPECT_EQ(queued, 0);
}

TEST_F(ControlsTest, RetryTakesEveryFailedClipInPathOrder) {
  // Inserted in the order b, a, while /a-root sorts before /z-root, so the expected ids do not
  // follow insertion order. The ready clip c is left out, hence a total of 2.
  testing::insert_clip(catalogue_, {{"id", "bbbbbbbbbbbbbbbbbbbb"}, {"path", "/z-root/b.mov"}, {"status", "error"}});
  testing::insert_clip(catalogue_, {{"id", "aaaaaaaaaaaaaaaaaaaa"}, {"path", "/a-root/a.mov"}, {"status", "error"}});
  testing::insert_clip(catalogue_, {{"id", "cccccccccccccccccccc"}, {"path", "/m-root/c.mov"}, {"status", "ready"}});
  catalogue_.replace_job({{"state", "review"}, {"full", true}, {"stage", "analysis"}});
  catalogue_.resume(true);
  Json record = catalogue_.job();
  catalogue_.worker().wait();
  EXPECT_EQ(record["ids"], Json({"aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb"}));
  EXPECT_EQ(record["root"], "Retry failed clips");
  EXPECT_EQ(record["total"], 2);
  // The earlier review record was a full inventory; a retry replaces the record instead of
  // updating it, so these fields are gone.
  EXPECT_FALSE(record.contains("stage"));
  EXPECT_FALSE(record.contains("full"));
}

struct RequestCase {
  const char* name;
  std::string root;
  Json limit;
  Json exclusions;
  Json full;
  const char* refusal;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class ScanRequestTest : public ::testing::TestWithParam<RequestCase> {};

// The checks run in the order root, limit, mode, exclusions, and the first failure decides the
// text; three cases in the table pair two bad values to pin that order.
constexpr const char* NOT_ABSOLUTE = "Choose an absolute folder path, including the NAS share.";
constexpr const char* BAD_LIMIT = "Choose a sample size from 1 to 500 clips.";
constexpr const char* BAD_MODE = "Invalid scan mode";
constexpr const char* BAD_EXCLUSIONS = "Exclusions must be a list of folder names.";

// Gives text whose byte length is twice its character count, which tells the two ways of measuring
// apart: 149 characters are 298 bytes and are accepted, 150 characters are 300 bytes and are
// refused.
std::string code_points(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "\xc3\xa9";  // é: two bytes, one character
  return text;
}

TEST_P(ScanRequestTest, RefusesBadInputBeforeAnythingChanges) {
  const RequestCase& c = GetParam();
  DataFolder data;
  Catalogue catalogue(data.text());
  std::string outcome;
  try {
    catalogue.start_scan(c.root, c.limit, c.exclusions, c.full);
  } catch (const InvalidInput& refusal) {
    outcome = refusal.what();
  }
  catalogue.worker().wait();
  EXPECT_EQ(outcome, c.refusal);
  if (*c.refusal) {
    EXPECT_EQ(catalogue.job(), Json({{"state", "idle"}}));
  }
}

// An absolute root in this system's style, and the start of one.
const std::string ANCHOR = media::native_path_style() == media::PathStyle::windows ? "C:\\" : "/";
// Built from ANCHOR and so kept below it: objects at namespace scope in one file are initialised
// from top to bottom.
const std::string ABSOLUTE = media::canonical_path_text(ANCHOR + "no-such-folder/Footage");

// Where a value looks in range, the type decides: 100.0 and true are refused as limits, and 1 is
// refused as full. The explicit length 9 keeps the zero byte inside the root, and the split
// literal after \xff stops the hex escape from taking the a that follows. The huge limit is the
// largest unsigned 64-bit number, which would turn into -1 in a signed conversion.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ScanRequestTest,
    ::testing::Values(
        RequestCase{"relative_root", "Footage", 100, nullptr, false, NOT_ABSOLUTE},
        RequestCase{"dot_root", "./Footage", 100, nullptr, false, NOT_ABSOLUTE},
        RequestCase{"root_with_nul", std::string("/Foot\0age", 9), 100, nullptr, false, NOT_ABSOLUTE},
        RequestCase{"root_not_utf8", "/Foot\xff" "age", 100, nullptr, false, NOT_ABSOLUTE},
        RequestCase{"huge_absolute_root_is_left_to_the_worker", ANCHOR + std::string(65536, 'a'), 100, nullptr, false, ""},
        RequestCase{"missing_absolute_root_is_left_to_the_worker", ABSOLUTE, 100, nullptr, false, ""},
        RequestCase{"limit_zero", ABSOLUTE, 0, nullptr, false, BAD_LIMIT},
        RequestCase{"limit_501", ABSOLUTE, 501, nullptr, false, BAD_LIMIT},
        RequestCase{"limit_negative", ABSOLUTE, -1, nullptr, false, BAD_LIMIT},
        RequestCase{"limit_with_fraction", ABSOLUTE, 100.0, nullptr, false, BAD_LIMIT},
        RequestCase{"limit_true", ABSOLUTE, true, nullptr, false, BAD_LIMIT},
        RequestCase{"limit_null", ABSOLUTE, nullptr, nullptr, false, BAD_LIMIT},
        RequestCase{"limit_text", ABSOLUTE, "100", nullptr, false, BAD_LIMIT},
        RequestCase{"limit_list", ABSOLUTE, Json::array({1}), nullptr, false, BAD_LIMIT},
        RequestCase{"limit_huge", ABSOLUTE, Json(18446744073709551615ull), nullptr, false, BAD_LIMIT},
        RequestCase{"limit_one", ABSOLUTE, 1, nullptr, false, ""},
        RequestCase{"limit_500", ABSOLUTE, 500, nullptr, false, ""},
        RequestCase{"root_checked_before_limit", "Footage", 0, nullptr, false, NOT_ABSOLUTE},
        RequestCase{"full_text", ABSOLUTE, 100, nullptr, "yes", BAD_MODE},
        RequestCase{"full_null", ABSOLUTE, 100, nullptr, nullptr, BAD_MODE},
        RequestCase{"full_one", ABSOLUTE, 100, nullptr, 1, BAD_MODE},
        RequestCase{"limit_checked_before_mode", ABSOLUTE, 0, nullptr, "yes", BAD_LIMIT},
        RequestCase{"exclusions_text", ABSOLUTE, 100, "Proxy", false, BAD_EXCLUSIONS},
        RequestCase{"exclusions_object", ABSOLUTE, 100, Json::object(), false, BAD_EXCLUSIONS},
        RequestCase{"exclusion_number", ABSOLUTE, 100, Json::array({"Proxy", 5}), false, BAD_EXCLUSIONS},
        RequestCase{"exclusion_of_150", ABSOLUTE, 100, Json::array({code_points(150)}), false, BAD_EXCLUSIONS},
        RequestCase{"exclusion_of_149", ABSOLUTE, 100, Json::array({code_points(149)}), false, ""},
        RequestCase{"exclusions_empty", ABSOLUTE, 100, Json::array(), false, ""},
        RequestCase{"mode_checked_before_exclusions", ABSOLUTE, 100, "Proxy", 0, BAD_MODE}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin::catalog
