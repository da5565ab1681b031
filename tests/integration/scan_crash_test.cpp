// The real binary killed with SIGKILL at random points of a full inventory and
// of an analysis, restarted and resumed: nothing is lost, nothing is queued
// twice, no clip is left half-written.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "catalog/store/sqlite.hpp"
#include "media/identity.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::testing_support {
namespace {

namespace fs = std::filesystem;
using catalog::sqlite::Connection;

// Applies to each single wait, not to a whole test.
constexpr auto RUN_DEADLINE = std::chrono::seconds(120);

// The workspace and the sources stay on disk while the program is killed and started again, so
// each start() finds what the last run left. Kill points are drawn from a freshly seeded generator
// and differ from run to run. The instance is declared last and so destroyed first, before the
// model server and the folders it uses.
class CrashTest : public ::testing::Test {
 protected:
  void start() {
    std::map<std::string, std::optional<std::string>> environment = {{"KESTRIN_WORKSPACE", workspace_.root()}};
    // A test that needs the model server must create model_ before the first start(). The server
    // survives the kills, and each restart is pointed to the same port.
    if (model_) environment["KESTRIN_MODEL_PORT"] = std::to_string(model_->port());
    instance_ = std::make_unique<KestrinInstance>(std::vector<std::string>{"--no-window"}, environment);
  }
  void kill_now() {
    // SIGKILL cannot be caught, so the program gets no chance to save or tidy up. Waiting for its
    // end makes sure that the old process is gone before the next one opens the same database.
    instance_->run().send_signal(SIGKILL);
    instance_->run().wait();
    instance_.reset();
  }
  RawResponse post(const std::string& path, const Json& body = Json::object()) {
    return post_json(instance_->port(), path, instance_->token(), to_json_text(body));
  }
  Json job() { return http_get(instance_->port(), "/api/state").json()["job"]; }
  // Returns the last job seen, even after a timeout. The failure is recorded without ending the
  // test, so callers still check the state they wanted.
  Json wait_for(std::initializer_list<const char*> states) {
    Json current;
    auto reached = [&] {
      current = job();
      return std::find(states.begin(), states.end(), current.value("state", "")) != states.end();
    };
    if (!eventually(reached, RUN_DEADLINE)) ADD_FAILURE() << "never reached: " << to_json_text(current);
    return current;
  }
  // Read beside the running program; only tests may.
  std::vector<Json> rows(const std::string& sql) {
    Connection db(workspace_.root() + "/data/catalogue.sqlite3", false);
    // The program may be writing at the same moment; the query then waits for the lock up to 15
    // seconds instead of failing at once.
    db.set_busy_timeout(std::chrono::seconds(15));
    return db.query(sql);
  }
  // Takes the first value of the first row, so the query must return a row with a single integer,
  // as SELECT COUNT(*) does.
  std::int64_t count(const std::string& sql) { return rows(sql).front().begin()->get<std::int64_t>(); }

  // Waits until `sql` counts at least `at_least`, or the scan has ended.
  void wait_until_count(const std::string& sql, std::int64_t at_least, std::initializer_list<const char*> ends) {
    // The result is ignored on purpose of use: the caller kills the program next, whichever
    // condition ended the wait. Checking the state too avoids sitting out the deadline when the
    // scan ends below the wanted count.
    eventually([&] {
      if (count(sql) >= at_least) return true;
      std::string state = job().value("state", "");
      return std::find(ends.begin(), ends.end(), state) != ends.end();
    }, RUN_DEADLINE);
  }

  FfmpegWorkspace workspace_;
  TemporaryFolder sources_;
  std::unique_ptr<ModelStandInProcess> model_;
  std::unique_ptr<KestrinInstance> instance_;
  std::mt19937 random_{std::random_device{}()};
};

TEST_F(CrashTest, AnInventoryKilledAtRandomPointsQueuesEveryFileExactlyOnce) {
  std::string root = sources_.text() + "/Footage";
  std::set<std::string> expected;
  // Makes 12 x 5 = 60 folders of 50 files. In each, the 10 whose number divides by 5 are .txt and
  // must be ignored, which leaves 40 .mov files, or 2400 expected clips in all.
  for (int top = 0; top < 12; ++top)
    for (int sub = 0; sub < 5; ++sub) {
      fs::path folder = fs::path(root) / ("Shoot " + std::to_string(top)) / ("card_" + std::to_string(sub));
      fs::create_directories(folder);
      for (int file = 0; file < 50; ++file) {
        fs::path path = folder / ("take_" + std::to_string(file) + (file % 5 ? ".mov" : ".txt"));
        std::ofstream{path};
        // The id is computed from the path, so the expected set can be built before the program
        // has seen any file.
        if (file % 5) expected.insert(media::clip_id(path.string()));
      }
    }
  const auto files = static_cast<std::int64_t>(expected.size());

  start();
  ASSERT_EQ(post("/api/scan", {{"root", root}, {"full", true}}).status, 200);
  for (int kill = 0; kill < 3; ++kill) {
    std::int64_t already = count("SELECT COUNT(*) FROM scan_queue");
    // The aim is at most a quarter of all files beyond the present count: with 500 queued,
    // somewhere from 500 to 1100. This spreads the kills over the inventory instead of bunching
    // them at its start.
    std::uniform_int_distribution<std::int64_t> point(already, already + files / 4);
    wait_until_count("SELECT COUNT(*) FROM scan_queue", point(random_), {"review"});
    kill_now();
    start();
    Json recovered = job();
    // The inventory may have finished before the kill took effect; then there is nothing to
    // resume.
    if (recovered["state"] == "review") break;
    // A restart does not carry on by itself: the job waits as paused until it is resumed.
    EXPECT_EQ(recovered["state"], "paused");
    EXPECT_EQ(recovered["message"], "Interrupted when the app closed. Resume when ready.");
    ASSERT_EQ(post("/api/resume").status, 200);
  }
  Json done = wait_for({"review", "paused", "failed"});
  EXPECT_EQ(done["state"], "review");
  // The total covers the whole inventory, not just the files found since the last resume.
  EXPECT_EQ(done["total"], files);

  // The LEFT JOIN keeps queue entries that have no clip; their c.id comes back as null and is
  // caught below.
  std::vector<Json> queue = rows("SELECT q.seq, q.clip_id, c.id FROM scan_queue AS q LEFT JOIN clips AS c ON c.id = q.clip_id ORDER BY q.seq");
  std::set<std::string> queued;
  std::int64_t last = 0;
  for (const auto& entry : queue) {
    EXPECT_GT(entry["seq"].get<std::int64_t>(), last);
    last = entry["seq"].get<std::int64_t>();
    EXPECT_FALSE(entry["id"].is_null()) << "a queue entry without its clip";
    queued.insert(entry["clip_id"].get<std::string>());
  }
  // The set hides duplicates, so the number of rows is compared as well: a file queued twice would
  // give 2401 rows for 2400 ids.
  EXPECT_EQ(queue.size(), expected.size()) << "a file queued twice";
  EXPECT_EQ(queued, expected);
  // The opposite direction to the join: clips that exist without being queued would make this
  // count too high.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clips"), files) << "a clip registered without its queue entry";
  // No folder may be left marked as unfinished once the inventory is up for review.
  EXPECT_EQ(count("SELECT COUNT(*) FROM scan_folders WHERE done != 1"), 0);
}

TEST_F(CrashTest, AnAnalysisKilledAtRandomPointsEndsWithEveryClipComplete) {
  std::string root = sources_.text() + "/Footage";
  // One short clip is encoded and copied six times, two copies to each of three folders. The
  // copies have different paths and so count as separate clips.
  std::string clip = shared_clip("crash.mp4", {.duration = 1, .width = 160, .height = 120});
  for (int i = 0; i < 6; ++i) {
    fs::path target = fs::path(root) / ("Folder " + std::to_string(i % 3)) / ("clip_" + std::to_string(i) + ".mp4");
    fs::create_directories(target.parent_path());
    fs::copy_file(clip, target);
  }
  model_ = std::make_unique<ModelStandInProcess>(KESTRIN_MODEL_STAND_IN);
  start();
  ASSERT_EQ(post("/api/scan", {{"root", root}}).status, 200);
  // Killed before its sample is registered, a sample scan is only interrupted.
  wait_for({"running", "complete", "failed"});
  const char* ready = "SELECT COUNT(*) FROM clips WHERE status = 'ready'";
  for (int kill = 0; kill < 3; ++kill) {
    // The upper bound is 5 of the 6 clips, so the wait can end while there is still a clip left to
    // interrupt.
    std::uniform_int_distribution<std::int64_t> point(count(ready), 5);
    wait_until_count(ready, point(random_), {"complete"});
    // Killed at a random moment inside the next clip's steps (a chosen
    // point in time, not a wait for something).
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random_)));
    kill_now();
    start();
    // The last clip may have been finished before the kill, in which case the job is already
    // complete after the restart.
    if (job()["state"] == "complete") break;
    EXPECT_EQ(job()["state"], "paused");
    ASSERT_EQ(post("/api/resume").status, 200);
  }
  Json done = wait_for({"complete", "paused", "failed"});
  EXPECT_EQ(done["state"], "complete");
  EXPECT_EQ(done["message"], "Scan complete.");
  EXPECT_EQ(count(ready), 6);
  // A clip marked ready must have the result of every step and no error. A status written ahead of
  // its data, or kept from a half-done clip, would be counted here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clips WHERE metadata IS NULL OR frame_times IS NULL OR ai IS NULL "
                  "OR embedding IS NULL OR error IS NOT NULL OR seconds IS NULL"),
            0);
}

}  // namespace
}  // namespace kestrin::testing_support
