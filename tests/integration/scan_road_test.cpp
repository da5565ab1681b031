// The scan road through the real binary over HTTP: sample scans, re-scans, a
// model server lost in the middle of a description, a damaged clip and a
// retry, a full inventory to review and on to complete, search and the
// summary following the scans' commits, and the refusals of the scan routes.
// Real FFmpeg on generated clips; the model-server stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <set>
#include <utility>

#include "catalog/store/sqlite.hpp"
#include "local_ai/failure_messages.hpp"
#include "media/identity.hpp"
#include "platform/conventions.hpp"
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

constexpr auto SCAN_DEADLINE = std::chrono::seconds(120);

Json state_of(int port) { return http_get(port, "/api/state").json(); }

// Polls /api/state until the scan job is in one of `states`; fails the test
// with the last state seen when the deadline passes.
Json wait_for_job(int port, std::initializer_list<const char*> states) {
  Json job;
  auto reached = [&] {
    job = state_of(port)["job"];
    return std::find(states.begin(), states.end(), job.value("state", "")) != states.end();
  };
  // ADD_FAILURE does not stop the test, so the job is still returned and the caller's own checks
  // run. Callers name the unwanted endings beside the wanted one, so a scan that fails returns at
  // once instead of using up the 120 seconds.
  if (!eventually(reached, SCAN_DEADLINE)) ADD_FAILURE() << "the scan never reached the expected state: " << to_json_text(job);
  return job;
}

void copy_clip(const std::string& clip, const fs::path& target) {
  fs::create_directories(target.parent_path());
  fs::copy_file(clip, target, fs::copy_options::overwrite_existing);
}

std::string small_clip() { return shared_clip("scan-road.mp4", {.duration = 1, .width = 160, .height = 120}); }

// The two folders exist from construction, the two processes only after start(), so a test can lay
// out its clips first. port(), post(), expect_ok() and requests_to() dereference the process
// pointers and need start() to have run.
class ScanRoadTest : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& model_arguments = {}) {
    model_ = std::make_unique<ModelStandInProcess>(KESTRIN_MODEL_STAND_IN, model_arguments);
    instance_ = std::make_unique<KestrinInstance>(
        std::vector<std::string>{"--no-window"},
        std::map<std::string, std::optional<std::string>>{{"KESTRIN_WORKSPACE", workspace_.root()},
                                                          {"KESTRIN_MODEL_PORT", std::to_string(model_->port())}});
  }
  int port() const { return instance_->port(); }
  RawResponse post(const std::string& path, const Json& body = Json::object()) {
    return post_json(port(), path, instance_->token(), to_json_text(body));
  }
  // A 200 means the request was taken, not that the scan has ended, so tests follow it with
  // wait_for_job.
  void expect_ok(const std::string& path, const Json& body = Json::object()) {
    RawResponse answer = post(path, body);
    EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
  }
  std::string root() const { return sources_.text() + "/Footage"; }
  fs::path source(const std::string& relative) const { return fs::path(root()) / relative; }

  // Read beside the running program; only tests may.
  Json clip_row(const fs::path& path) {
    Connection db(workspace_.root() + "/data/catalogue.sqlite3", false);
    // The program may hold a lock on the same database; wait up to 15 seconds for it instead of
    // failing with a busy error.
    db.set_busy_timeout(std::chrono::seconds(15));
    // The id is computed from the path text, so the path must be spelt as the program registered
    // it. The result is dereferenced, so the clip must already have a row.
    return *db.query_row("SELECT * FROM clips WHERE id = ?", {media::clip_id(path.string())});
  }
  void set_favourite(const fs::path& path) {
    Connection db(workspace_.root() + "/data/catalogue.sqlite3", false);
    db.set_busy_timeout(std::chrono::seconds(15));
    db.execute("UPDATE clips SET favourite = 1 WHERE id = ?", {media::clip_id(path.string())});
  }
  size_t requests_to(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : model_->requests()) count += request["path"] == path;
    return count;
  }

  FfmpegWorkspace workspace_;
  TemporaryFolder sources_;
  std::unique_ptr<ModelStandInProcess> model_;
  std::unique_ptr<KestrinInstance> instance_;
};

TEST_F(ScanRoadTest, SampleScanAnalysesEveryClipAndReScansReuseOrResetThem) {
  for (const char* name : {"Coast/wave.mp4", "Coast/Drone/cliff.mov", "City/street.mp4", "intro.mp4"})
    copy_clip(small_clip(), source(name));
  start();
  // Spaces around the path and slashes at its end must be gone from the root the job reports. The
  // limit of 10 is above the 4 clips, so it cuts nothing off.
  expect_ok("/api/scan", {{"root", "  " + root() + "//  "}, {"limit", 10}});
  Json job = wait_for_job(port(), {"complete", "failed", "paused"});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan complete.");
  EXPECT_EQ(job["root"], root());
  EXPECT_EQ(job["total"], 4);
  EXPECT_EQ(job["done"], 4);
  EXPECT_FALSE(job.contains("ids"));
  EXPECT_EQ(state_of(port())["counts"], Json({{"ready", 4}}));
  EXPECT_EQ(requests_to("/api/generate"), 4u);

  // Unchanged: every clip is reused and nothing is described again.
  expect_ok("/api/scan", {{"root", root()}});
  // The job before this one also ended as complete, so the wait relies on the route having put the
  // new job in place before it answers.
  job = wait_for_job(port(), {"complete", "failed", "paused"});
  EXPECT_EQ(job["reused"], 4);
  // Reused clips are counted apart from done ones: 4 reused and 0 done account for the 4 files.
  EXPECT_EQ(job["done"], 0);
  EXPECT_EQ(requests_to("/api/generate"), 4u);

  // One file rewritten: that clip alone is analysed again, its favourite kept.
  set_favourite(source("City/street.mp4"));
  std::string old_fingerprint = clip_row(source("City/street.mp4"))["fingerprint"];
  // 1.5 seconds in place of 1 changes the file's content, which has to give a new fingerprint. The
  // old one is read beforehand because the scan overwrites it.
  make_clip(source("City/street.mp4").string(), {.duration = 1.5, .width = 160, .height = 120});
  expect_ok("/api/scan", {{"root", root()}});
  job = wait_for_job(port(), {"complete", "failed", "paused"});
  EXPECT_EQ(job["reused"], 3);
  EXPECT_EQ(job["done"], 1);
  // The count runs on from the first scan: 4 descriptions then, none in the second, 1 now.
  EXPECT_EQ(requests_to("/api/generate"), 5u);
  Json rewritten = clip_row(source("City/street.mp4"));
  EXPECT_EQ(rewritten["status"], "ready");
  EXPECT_EQ(rewritten["favourite"], 1);
  EXPECT_NE(rewritten["fingerprint"], old_fingerprint);
}

TEST_F(ScanRoadTest, LosingTheModelServerMidDescriptionPausesAndResumeFinishesWithoutRedoingFrames) {
  for (const char* name : {"A/one.mp4", "B/two.mp4"}) copy_clip(small_clip(), source(name));
  start();
  workspace_.record_calls("ffprobe");
  workspace_.record_calls("ffmpeg");
  // The first description is read and never answered; then the server goes.
  model_->control({{"fail", "hang"}, {"scope", {"/api/generate"}}});
  expect_ok("/api/scan", {{"root", root()}});
  // The hang is limited to the description route. Once a request has arrived there, the first clip
  // has been probed and its frames taken; stopping the server earlier would test another stage.
  eventually([&] { return requests_to("/api/generate") > 0; }, SCAN_DEADLINE);
  // Kept for the replacement below: the instance got the port at its start and goes on asking
  // there.
  int model_port = model_->port();
  model_->stop();
  Json job = wait_for_job(port(), {"paused", "complete", "failed"});
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["message"],
            "Scan paused: " + local_ai::unavailable_message() + " Reconnect the source or local AI, then resume.");
  EXPECT_EQ(job["index"], 0);
  size_t probes = workspace_.calls("ffprobe").size();
  size_t frame_runs = workspace_.calls("ffmpeg").size();
  // One probe and five ffmpeg runs belong to the first clip; the second was not begun.
  EXPECT_EQ(probes, 1u);
  EXPECT_EQ(frame_runs, 5u);

  // Resume refuses while local AI is down, then finishes once it is back.
  RawResponse refused = post("/api/resume");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["error"], "Local AI is not ready. Prepare it before starting analysis.");
  model_ = std::make_unique<ModelStandInProcess>(KESTRIN_MODEL_STAND_IN,
                                                 std::vector<std::string>{"--port", std::to_string(model_port)});
  expect_ok("/api/resume");
  // paused is also the state before the resume, so the route must have left it by the time it
  // answers 200.
  job = wait_for_job(port(), {"complete", "paused", "failed"});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["done"], 2);
  // The paused clip was described without being probed or its frames taken again.
  EXPECT_EQ(workspace_.calls("ffprobe").size(), probes + 1);
  // Only the second clip adds runs: 1 + 1 = 2 probes and 5 + 5 = 10 ffmpeg runs. Redoing the first
  // would give 3 and 15.
  EXPECT_EQ(workspace_.calls("ffmpeg").size(), frame_runs + 5);
}

TEST_F(ScanRoadTest, ADamagedClipEndsInErrorWhileTheScanGoesOnAndRetryTakesItAgain) {
  copy_clip(small_clip(), source("A/good.mp4"));
  fs::create_directories(source("B"));
  make_clip(source("B/damaged.mp4").string(), {.kind = ClipKind::damaged});
  start();
  expect_ok("/api/scan", {{"root", root()}});
  Json job = wait_for_job(port(), {"complete", "paused", "failed"});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan finished with errors. You can retry failed clips.");
  EXPECT_EQ(job["errors"], 1);
  // A failed clip counts under errors and not under done: 1 + 1 covers both files.
  EXPECT_EQ(job["done"], 1);
  Json damaged = clip_row(source("B/damaged.mp4"));
  EXPECT_EQ(damaged["status"], "error");
  EXPECT_FALSE(damaged["error"].get<std::string>().empty());

  // The file is still damaged, so the retry has to fail again; it takes only that clip, hence a
  // total of 1.
  expect_ok("/api/retry");
  job = wait_for_job(port(), {"complete", "paused", "failed"});
  EXPECT_EQ(job["root"], "Retry failed clips");
  EXPECT_EQ(job["total"], 1);
  EXPECT_EQ(job["errors"], 1);
  EXPECT_FALSE(job.contains("stage"));
}

TEST_F(ScanRoadTest, AFullInventoryNeedsNoModelServerStopsForReviewAndResumesToComplete) {
  copy_clip(small_clip(), source("Coast/wave.mp4"));
  copy_clip(small_clip(), source("Coast/Drone/cliff.MOV"));
  copy_clip(small_clip(), source("City/street.mp4"));
  copy_clip(small_clip(), source("City/Proxies/street-proxy.mp4"));
  std::ofstream(source("City/notes.txt")) << "not a clip";
  // Points back at a folder inside the root. Followed, it would list Coast's two clips again under
  // City and make the total 5 instead of 3.
  fs::create_directory_symlink(source("Coast"), source("City/Coast link"));
  start({"--models", ""});  // local AI not ready

  // A sample scan needs the models from the start, while a full one first takes an inventory and
  // asks for them only on resume.
  RawResponse refused = post("/api/scan", {{"root", root()}, {"full", false}});
  EXPECT_EQ(refused.json()["error"],
            std::string("Local AI models are not ready. Run ") + platform::setup_command() + " first.");
  expect_ok("/api/scan", {{"root", root()}, {"full", true}});
  Json job = wait_for_job(port(), {"review", "paused", "failed"});
  EXPECT_EQ(job["state"], "review");
  EXPECT_EQ(job["message"], "Inventory ready. Review the folders before starting analysis.");
  // Wave, cliff and street: the upper-case MOV counts, while the clip under Proxies and the text
  // file do not.
  EXPECT_EQ(job["total"], 3);
  EXPECT_EQ(job["excluded_folders"], 1);
  // Compared as text, so the order of folders and members matters too. The clip in Coast/Drone is
  // counted under its top folder, giving Coast 2.
  EXPECT_EQ(to_json_text(job["inventory"]),
            R"([{"location": "City", "count": 1, "ready": 0}, {"location": "Coast", "count": 2, "ready": 0}])");

  RawResponse not_ready = post("/api/resume");
  EXPECT_EQ(not_ready.json()["error"], "Local AI is not ready. Prepare it before starting analysis.");
  model_->control({{"models", {"gemma3:4b", "embeddinggemma:latest"}}});
  expect_ok("/api/resume");
  job = wait_for_job(port(), {"complete", "paused", "failed"});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["done"], 3);
  EXPECT_EQ(job["index"], 3);
  EXPECT_EQ(state_of(port())["counts"], Json({{"ready", 3}}));
}

// The search index and the summary follow the scan road's writes as they are
// committed: the inventory's transactions, one per file on one connection
// per folder, the analysis' descriptions, and a second inventory that resets
// a rewritten clip without changing how many there are.
TEST_F(ScanRoadTest, SearchAndTheSummaryFollowTheScansAsSoonAsTheyCommit) {
  for (const char* name : {"Coast/wave.mp4", "Coast/Drone/cliff.mov", "City/street.mp4"})
    copy_clip(small_clip(), source(name));
  start();
  // Every clip gets this same answer. None of the file names contains gull, so a hit for it can
  // only come from a description.
  model_->control({{"answer",
                    {{"title", "Gull over the harbour"},
                     {"description", "A lone gull glides across the harbour wall."},
                     {"keywords", {"gull", "harbour"}},
                     {"shot_type", "aerial"}}}});
  const std::string wave = media::clip_id(source("Coast/wave.mp4").string());
  const std::string cliff = media::clip_id(source("Coast/Drone/cliff.mov").string());
  const std::string street = media::clip_id(source("City/street.mp4").string());
  // Returns the search mode and the ids as a set, so ranking order plays no part. Comparing total
  // with the set's size also catches an id listed twice.
  auto ids = [&](const std::string& target) {
    Json result = http_get(port(), target).json();
    std::set<std::string> found;
    for (const auto& clip : result["clips"]) found.insert(clip["id"].get<std::string>());
    EXPECT_EQ(result["total"], found.size()) << target;
    return std::pair(result["mode"].get<std::string>(), found);
  };
  using Found = std::pair<std::string, std::set<std::string>>;

  expect_ok("/api/scan", {{"root", root()}, {"full", true}});
  EXPECT_EQ(wait_for_job(port(), {"review", "paused", "failed"})["state"], "review");
  Json state = state_of(port());
  EXPECT_EQ(state["counts"], Json({{"pending", 3}}));
  EXPECT_EQ(to_json_text(state["locations"]),
            R"([{"location": "City", "count": 1}, {"location": "Coast", "count": 2}])");
  // No embeddings yet: the words of the search text alone, file names included.
  EXPECT_EQ(ids("/api/clips?q=street"), (Found{"keyword", {street}}));
  EXPECT_EQ(ids("/api/clips?q=gull"), (Found{"keyword", {}}));

  expect_ok("/api/resume");
  EXPECT_EQ(wait_for_job(port(), {"complete", "paused", "failed"})["state"], "complete");
  EXPECT_EQ(state_of(port())["counts"], Json({{"ready", 3}}));
  EXPECT_EQ(ids("/api/clips?q=gull"), (Found{"semantic", {wave, cliff, street}}));
  // The kind filter is matched by the shot_type of the answer above; without search words the mode
  // is browse.
  EXPECT_EQ(ids("/api/clips?kind=aerial"), (Found{"browse", {wave, cliff, street}}));

  // Rewritten, the street clip is registered again as pending, its description gone.
  make_clip(source("City/street.mp4").string(), {.duration = 1.5, .width = 160, .height = 120});
  expect_ok("/api/scan", {{"root", root()}, {"full", true}});
  EXPECT_EQ(wait_for_job(port(), {"review", "paused", "failed"})["state"], "review");
  // Still 3 clips in all, but one has moved from ready to pending, so a summary that watched the
  // total alone would be stale here.
  EXPECT_EQ(state_of(port())["counts"], Json({{"pending", 1}, {"ready", 2}}));
  EXPECT_EQ(ids("/api/clips?q=gull"), (Found{"semantic", {wave, cliff}}));
  // Its embedding went with it: no pending clip has one to rank by.
  EXPECT_EQ(ids("/api/clips?q=gull&status=pending"), (Found{"keyword", {}}));
  EXPECT_EQ(ids("/api/clips?kind=aerial"), (Found{"browse", {wave, cliff}}));
}

struct RefusalCase {
  const char* name;
  const char* path;
  // Kept as text so that a row can send spellings such as 1e2 or an escaped NUL exactly as
  // written.
  std::string body;  // the JSON text sent
  bool model_ready;
  std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// ScanRoadTest is a plain fixture, so the parameter interface is added here for TEST_P.
class ScanRouteRefusalTest : public ScanRoadTest, public ::testing::WithParamInterface<RefusalCase> {};

const std::string NOT_READY = std::string("Local AI models are not ready. Run ") + platform::setup_command() + " first.";

TEST_P(ScanRouteRefusalTest, AnswersTheRefusalThatComesFirst) {
  const RefusalCase& c = GetParam();
  start(c.model_ready ? std::vector<std::string>{} : std::vector<std::string>{"--models", ""});
  // Calls post_json directly because post() takes parsed JSON and would write the text anew.
  RawResponse answer = post_json(port(), c.path, instance_->token(), c.body);
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.json()["error"], c.message);
  EXPECT_EQ(state_of(port())["job"], Json({{"state", "idle"}}));
}

// The rows pin the order of the checks. A null full counts as a sample scan, so readiness is asked
// first; the text yes skips that check and is refused as a mode. Retry reports the lack of failed
// clips even though the models are not ready. The last argument makes each row's name part of the
// test's name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Routes, ScanRouteRefusalTest,
    ::testing::Values(
        RefusalCase{"readiness_before_input", "/api/scan", R"({"root": "", "limit": 0})", false, NOT_READY},
        RefusalCase{"null_full_is_checked_for_readiness", "/api/scan", R"({"root": "/x", "full": null})", false,
                    NOT_READY},
        RefusalCase{"text_full_skips_readiness", "/api/scan", R"({"root": "/x", "full": "yes"})", false,
                    "Invalid scan mode"},
        RefusalCase{"missing_root", "/api/scan", R"({})", true, "Enter a folder path"},
        RefusalCase{"blank_root", "/api/scan", R"({"root": " \t "})", true, "Enter a folder path"},
        RefusalCase{"root_not_text", "/api/scan", R"({"root": 5})", true, "Enter a folder path"},
        RefusalCase{"relative_root", "/api/scan", R"({"root": "Footage"})", true,
                    "Choose an absolute folder path, including the NAS share."},
        RefusalCase{"root_with_nul", "/api/scan", R"({"root": "/mnt/\u0000x"})", true,
                    "Choose an absolute folder path, including the NAS share."},
        RefusalCase{"limit_null", "/api/scan", R"({"root": "/x", "limit": null})", true,
                    "Choose a sample size from 1 to 500 clips."},
        RefusalCase{"limit_exponent", "/api/scan", R"({"root": "/x", "limit": 1e2})", true,
                    "Choose a sample size from 1 to 500 clips."},
        RefusalCase{"full_number", "/api/scan", R"({"root": "/x", "full": 2})", true, "Invalid scan mode"},
        RefusalCase{"exclusions_number", "/api/scan", R"({"root": "/x", "exclusions": 3})", true,
                    "Exclusions must be a list of folder names."},
        RefusalCase{"pause_idle", "/api/pause", "{}", true, "There is no active scan to pause."},
        RefusalCase{"resume_readiness_first", "/api/resume", "{}", false,
                    "Local AI is not ready. Prepare it before starting analysis."},
        RefusalCase{"resume_idle", "/api/resume", "{}", true, "There is no paused scan to resume."},
        RefusalCase{"retry_without_failed_clips", "/api/retry", "{}", false, "There are no failed clips to retry."},
        RefusalCase{"end_idle", "/api/end-scan", "{}", true, "There is no paused scan to end."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin::testing_support
