// Local AI preparation through kestrin.exe on Windows, with the model-server
// stand-in copied to the place of ollama.exe: started at start-up, and ended
// with its process tree at quit only when this run started it.
#include <gtest/gtest.h>

#include <filesystem>

#include "provisioning/model_server_start.hpp"
#include "provisioning/runtime_layout.hpp"
#include "setup_progress.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::testing_support {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Asks once, for at most a second. The first test uses it both ways: true once setup has finished,
// and polled until false after quitting.
bool answers(int port) { return provisioning::model_server_answers("127.0.0.1:" + std::to_string(port), 1s); }

class WindowsLocalAiSetup : public ::testing::Test {
 protected:
  // copy_file neither creates the parent folders nor replaces an existing file, so the folders
  // come first and a test calls this once.
  void install_model_server() {
    fs::path program = provisioning::ollama_marker(workspace.text());
    fs::create_directories(program.parent_path());
    fs::copy_file(KESTRIN_MODEL_STAND_IN, program);
  }
  // The port is a required argument, so that a run looks for its model server where the test chose
  // and not at whatever else runs on the machine.
  std::unique_ptr<KestrinInstance> start(int model_port) {
    return std::make_unique<KestrinInstance>(
        std::vector<std::string>{"--no-window"},
        std::map<std::string, std::optional<std::string>>{{"KESTRIN_WORKSPACE", workspace.text()},
                                                          {"KESTRIN_MODEL_PORT", std::to_string(model_port)}});
  }
  TemporaryFolder workspace;
};

TEST_F(WindowsLocalAiSetup, StartUpPreparesAndQuitEndsTheServerThisRunStarted) {
  install_model_server();
  const int model_port = free_port();
  auto instance = start(model_port);
  EXPECT_EQ(wait_until_setup_finished(*instance), (Json{{"state", "complete"}, {"message", "Local AI ready"}}));
  EXPECT_TRUE(answers(model_port));
  EXPECT_NE(read_file(workspace.path() / "data" / "ollama.log").find("listening on"), std::string::npos);
  EXPECT_EQ(instance->quit(), 0);
  // The port may go quiet a little after the program has exited, so it is polled for up to 20
  // seconds instead of being checked once.
  EXPECT_TRUE(eventually([&] { return !answers(model_port); }, 20s)) << "the model server this run started outlived it";
}

TEST_F(WindowsLocalAiSetup, AServerAlreadyAnsweringIsUsedAndLeftRunning) {
  install_model_server();
  // It must be answering before the program starts, because start-up decides then whether to
  // launch the installed copy. With both available, a missing log shows that the installed one was
  // left alone.
  ModelStandInProcess running(KESTRIN_MODEL_STAND_IN);
  auto instance = start(running.port());
  EXPECT_EQ(wait_until_setup_finished(*instance), (Json{{"state", "complete"}, {"message", "Local AI ready"}}));
  EXPECT_FALSE(fs::exists(workspace.path() / "data" / "ollama.log"));  // never started
  EXPECT_EQ(instance->quit(), 0);
  EXPECT_NO_THROW(running.control(Json::object()));  // still serving
}

}  // namespace
}  // namespace kestrin::testing_support
