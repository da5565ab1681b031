// A first run from a fresh workspace through the real binary: the system's
// FFmpeg is linked in at start-up, with no set-up step and no network, and a
// first sample scan ends with every clip ready; without FFmpeg anywhere, work
// that analyses is refused before it starts and names what to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>

#include "core/json.hpp"
#include "media/tool_paths.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::testing_support {
namespace {

namespace fs = std::filesystem;

// An upper limit for slow machines, not a fixed wait: the wait ends as soon as the state is
// reached.
constexpr auto FIRST_RUN_DEADLINE = std::chrono::seconds(120);

Json first_run_job(int port) { return http_get(port, "/api/state").json()["job"]; }

// Waits until the job is in one of the given states and returns the job as last read. Running out
// of time is recorded as a failure but does not stop the test, so callers still check the state.
// They also name the bad ends, such as "failed", so that one shows at once and not after the full
// two minutes.
Json wait_for_first_run_job(int port, std::initializer_list<const char*> states) {
  Json job;
  auto reached = [&] {
    job = first_run_job(port);
    // A job without a state reads as empty text, which matches none of the states.
    return std::find(states.begin(), states.end(), job.value("state", "")) != states.end();
  };
  if (!eventually(reached, FIRST_RUN_DEADLINE)) ADD_FAILURE() << "the scan never reached the expected state: " << to_json_text(job);
  return job;
}

class FirstRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(system_ffmpeg_available()) << "these tests need the system's ffmpeg and ffprobe on PATH";
    // One short clip serves as two files in two folders, so the scans have two clips to find.
    const std::string clip = shared_clip("first-run.mp4", {.duration = 1, .width = 160, .height = 120});
    for (const char* name : {"Coast/wave.mp4", "City/street.mp4"}) {
      fs::path target = sources_.path() / "Footage" / name;
      fs::create_directories(target.parent_path());
      fs::copy_file(clip, target);
    }
  }
  // Called by each test and not by SetUp, because the environment, above all PATH, has to be
  // settled before the program starts.
  void start(std::map<std::string, std::optional<std::string>> environment = {}) {
    environment["KESTRIN_WORKSPACE"] = workspace_.text();
    environment["KESTRIN_MODEL_PORT"] = std::to_string(model_.port());
    instance_ = std::make_unique<KestrinInstance>(std::vector<std::string>{"--no-window"}, environment);
  }
  RawResponse post(const std::string& path, const Json& body = Json::object()) {
    return post_json(instance_->port(), path, instance_->token(), to_json_text(body));
  }
  std::string root() const { return sources_.text() + "/Footage"; }
  fs::path bin(const char* tool) const { return workspace_.path() / "runtime" / "ffmpeg" / "bin" / tool; }

  TemporaryFolder workspace_;
  TemporaryFolder sources_;
  ModelStandInProcess model_{KESTRIN_MODEL_STAND_IN};
  std::unique_ptr<KestrinInstance> instance_;
};

TEST_F(FirstRunTest, TheSystemsFfmpegIsLinkedAtStartAndTheFirstScanEndsWithEveryClipReady) {
  start();
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    SCOPED_TRACE(tool);
    ASSERT_TRUE(fs::is_symlink(bin(tool)));
    // Both sides are resolved to the end, since the tool found on PATH can itself be a link.
    EXPECT_EQ(fs::canonical(bin(tool)), fs::canonical(find_on_path(tool)));
  }
  Json provenance = parse_json(read_file(workspace_.path() / "runtime" / "ffmpeg" / "system-provenance.json"));
  EXPECT_EQ(provenance["source"], "system");
  EXPECT_EQ(http_get(instance_->port(), "/api/health").json()["ffmpeg"], true);

  // The limit of 10 is above the two clips, so it cuts nothing off.
  RawResponse started = post("/api/scan", {{"root", root()}, {"limit", 10}});
  ASSERT_EQ(started.status, 200) << started.body;
  Json job = wait_for_first_run_job(instance_->port(), {"complete", "failed", "paused"});
  EXPECT_EQ(job["state"], "complete");
  EXPECT_EQ(job["message"], "Scan complete.");
  EXPECT_EQ(job["done"], 2);
  // The whole object is compared, so a clip left in any other state would fail here.
  EXPECT_EQ(http_get(instance_->port(), "/api/state").json()["counts"], Json({{"ready", 2}}));
}

TEST_F(FirstRunTest, WithoutFfmpegAnywhereWorkThatAnalysesIsRefusedBeforeItStarts) {
  // A PATH without the tools: nothing to link.
  TemporaryFolder empty_path;
  // Only the started program gets this PATH. The test keeps its own, which SetUp needs to find the
  // tools and make the clip.
  start({{"PATH", empty_path.text()}});
  EXPECT_FALSE(fs::exists(bin("ffmpeg")));
  EXPECT_EQ(http_get(instance_->port(), "/api/health").json()["ffmpeg"], false);

  struct Case {
    const char* path;
    Json body;
  };
  const Case cases[] = {
      {"/api/scan", {{"root", root()}}},
      {"/api/resume", Json::object()},
      {"/api/retry", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RawResponse refused = post(c.path, c.body);
    EXPECT_EQ(refused.status, 400);
    // Compared with the program's own message, so its wording is kept in one place.
    EXPECT_EQ(refused.json()["error"], media::tools_missing_message());
  }
  // The three refusals have left no job behind, not even a failed one.
  EXPECT_EQ(first_run_job(instance_->port()), Json({{"state", "idle"}}));

  // A full inventory only walks the folders: it needs no tools until its analysis.
  RawResponse inventory = post("/api/scan", {{"root", root()}, {"full", true}});
  ASSERT_EQ(inventory.status, 200) << inventory.body;
  // The inventory stops at "review", and resuming from there is what starts the analysis.
  EXPECT_EQ(wait_for_first_run_job(instance_->port(), {"review", "failed"})["state"], "review");
  RawResponse analysis = post("/api/resume");
  EXPECT_EQ(analysis.status, 400);
  EXPECT_EQ(analysis.json()["error"], media::tools_missing_message());
  // The refused analysis leaves the job where it was, still waiting in review and not failed.
  EXPECT_EQ(first_run_job(instance_->port())["state"], "review");
}

}  // namespace
}  // namespace kestrin::testing_support
