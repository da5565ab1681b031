// Local AI preparation through the real binary: at start-up when the model
// server is installed, on POST /api/setup, and the server stopped at quit
// only when this run started it.
#include <gtest/gtest.h>

#include <filesystem>

#include "provisioning/runtime_layout.hpp"
#include "provisioning/system_runtime.hpp"
#include "setup_progress.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/fake_model_server.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::testing_support {
namespace {
namespace fs = std::filesystem;

// Tests that need the model server call install_model_server() before start(), because the
// automatic preparation at start-up depends on the marker file being there already. The running
// program is held by each test body, so it is gone before the fixture deletes the workspace folder
// it works in.
class LocalAiSetup : public ::testing::Test {
 protected:
  FakeModelServerRecord install_model_server(const std::vector<std::string>& stand_in_arguments = {}) {
    return write_fake_model_server(provisioning::ollama_marker(workspace.text()),
                                   serve_with_stand_in(KESTRIN_MODEL_STAND_IN, stand_in_arguments));
  }
  // The map is taken by value so that the workspace can be set in it here; a KESTRIN_WORKSPACE
  // given by the caller would be overwritten.
  std::unique_ptr<KestrinInstance> start(std::map<std::string, std::optional<std::string>> environment = {}) {
    environment["KESTRIN_WORKSPACE"] = workspace.text();
    return std::make_unique<KestrinInstance>(std::vector<std::string>{"--no-window"}, environment);
  }
  TemporaryFolder workspace;
};

TEST_F(LocalAiSetup, WithoutTheModelServerInstalledNothingStarts) {
  auto instance = start();
  EXPECT_EQ(setup_state(*instance), (Json{{"state", "idle"}, {"message", ""}}));
  EXPECT_EQ(instance->quit(), 0);
}

TEST_F(LocalAiSetup, StartUpPreparesAndQuitStopsTheServerThisRunStarted) {
  auto record = install_model_server();
  auto instance = start();
  EXPECT_EQ(wait_until_setup_finished(*instance), (Json{{"state", "complete"}, {"message", "Local AI ready"}}));
  // The pid file is read only after setup has finished, since std::stol throws when the server has
  // not yet left a number there.
  long pid = std::stol(read_file(record.pid));
  // Without this check, a server that had died by itself earlier would also pass the test for
  // being dead after quitting.
  EXPECT_TRUE(process_alive(pid));
  EXPECT_NE(read_file(workspace.path() / "data" / "ollama.log").find("listening on"), std::string::npos);
  EXPECT_EQ(instance->quit(), 0);
  EXPECT_TRUE(wait_until_dead(pid)) << "the model server this run started outlived it";
}

TEST_F(LocalAiSetup, StartUpWithAModelMissingEndsInFailed) {
  // Only one model is present. Start-up reports the lack and points the user to the button instead
  // of downloading by itself.
  auto record = install_model_server({"--models", "embeddinggemma"});
  auto instance = start();
  EXPECT_EQ(wait_until_setup_finished(*instance),
            (Json{{"state", "failed"}, {"message", "Use Prepare local AI to download the required models."}}));
  long pid = std::stol(read_file(record.pid));
  // A failed preparation still leaves the server it started running, so quitting has to stop it in
  // this case too.
  EXPECT_EQ(instance->quit(), 0);
  EXPECT_TRUE(wait_until_dead(pid));
}

TEST_F(LocalAiSetup, AServerAlreadyAnsweringIsUsedAndLeftRunning) {
  ModelStandInProcess running(KESTRIN_MODEL_STAND_IN);
  // The server is installed as well, so the only reason for not starting it is that another one
  // already answers on the given port.
  auto record = install_model_server();
  auto instance = start({{"KESTRIN_MODEL_PORT", std::to_string(running.port())}});
  EXPECT_EQ(wait_until_setup_finished(*instance), (Json{{"state", "complete"}, {"message", "Local AI ready"}}));
  EXPECT_FALSE(fs::exists(record.arguments));  // never started
  EXPECT_FALSE(fs::exists(workspace.path() / "data" / "ollama.log"));
  EXPECT_EQ(instance->quit(), 0);
  EXPECT_NO_THROW(running.control(Json::object()));  // still serving
}

TEST_F(LocalAiSetup, SetupRouteDownloadsTheModelsAndRefusesASecondJob) {
  // The delay on each pull keeps the second job running long enough for the state and the refusal
  // below to be seen before it ends.
  auto record = install_model_server({"--models", "", "--pull-delay-ms", "100"});
  // This marker file is what makes the program count FFmpeg as present, as the health test below
  // shows.
  workspace.write("runtime/ffmpeg/" + provisioning::this_system_sources().ffmpeg.marker, "installed");
  auto instance = start();
  // The start-up job finds no models; the user then asks for them.
  EXPECT_EQ(wait_until_setup_finished(*instance)["state"], "failed");
  RawResponse accepted = post_json(instance->port(), "/api/setup", instance->token());
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.body, R"({"ok": true})");
  Json running = setup_state(*instance);
  EXPECT_EQ(running["state"], "running");
  // The refusal is a plain 400 with a message; the job already running is not disturbed and
  // completes below.
  RawResponse refused = post_json(instance->port(), "/api/setup", instance->token());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["error"], "Local AI preparation is already running.");
  EXPECT_EQ(wait_until_setup_finished(*instance), (Json{{"state", "complete"}, {"message", "Local AI ready"}}));
  EXPECT_NE(instance->run().standard_output().find("embeddinggemma: success\n"), std::string::npos);

  // The second job found the server the first one started; quitting still stops it.
  long pid = std::stol(read_file(record.pid));
  EXPECT_EQ(instance->quit(), 0);
  EXPECT_TRUE(wait_until_dead(pid));
}

TEST_F(LocalAiSetup, HealthReportsTheFfmpegMarker) {
  // A PATH without the system's FFmpeg, which start-up would link in.
  TemporaryFolder empty_path;
  auto instance = start({{"PATH", empty_path.text()}});
  EXPECT_EQ(http_get(instance->port(), "/api/health").json()["ffmpeg"], false);
  workspace.write("runtime/ffmpeg/" + provisioning::this_system_sources().ffmpeg.marker, "installed");
  // The same running program changes its answer once the file exists, so the marker is looked up
  // again for the request and not remembered from start-up.
  EXPECT_EQ(http_get(instance->port(), "/api/health").json()["ffmpeg"], true);
}

}  // namespace
}  // namespace kestrin::testing_support
