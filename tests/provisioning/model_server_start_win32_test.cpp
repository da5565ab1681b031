// Starting the private model server from the workspace on Windows: the
// model-server stand-in, copied to the place of ollama.exe, is started as the
// server is ("serve", the address in OLLAMA_HOST), without a console, with
// its output in data/ollama.log, and is ended with its process tree.
#include "provisioning/model_server_start.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/errors.hpp"
#include "provisioning/runtime_layout.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

class WindowsModelServerStart : public ::testing::Test {
 protected:
  WindowsModelServerStart() {
    launch.workspace = workspace.text();
    launch.address = "127.0.0.1:" + std::to_string(free_port());
  }
  ~WindowsModelServerStart() override {
    if (started) started->kill_tree();
  }
  void install_stand_in() {
    fs::create_directories(program().parent_path());
    fs::copy_file(KESTRIN_MODEL_STAND_IN, program());
  }
  fs::path program() const { return ollama_marker(workspace.text()); }
  fs::path data(const std::string& name) const { return workspace.path() / "data" / name; }

  TemporaryFolder workspace;
  ModelServerLaunch launch;
  std::unique_ptr<platform::RunningProcess> started;
};

TEST_F(WindowsModelServerStart, StartsOllamaExeWithItsLogAndEndsItsTree) {
  install_stand_in();
  EXPECT_EQ(program().filename(), "ollama.exe");
  workspace.write("data/ollama.log", "an earlier run\n");
  started = ensure_server(launch);
  ASSERT_TRUE(started);
  EXPECT_TRUE(model_server_answers(launch.address, 2s));
  EXPECT_TRUE(fs::is_directory(data("ollama-profile")));
  std::string log = read_file(data("ollama.log"));
  EXPECT_EQ(log.rfind("an earlier run\nlistening on " + launch.address.substr(launch.address.rfind(':') + 1), 0), 0u)
      << log;

  started->kill_tree();
  EXPECT_NE(started->wait(), 0);
  started.reset();
  EXPECT_FALSE(model_server_answers(launch.address, 1s));
}

TEST_F(WindowsModelServerStart, ServerAlreadyAnsweringIsUsedAndNothingStarts) {
  install_stand_in();
  ModelStandInProcess running(KESTRIN_MODEL_STAND_IN);
  launch.address = running.address();
  EXPECT_FALSE(ensure_server(launch));
  EXPECT_FALSE(fs::exists(workspace.path() / "data"));
}

TEST_F(WindowsModelServerStart, ProgramsThatCannotServe) {
  EXPECT_NE(failure_text<FileMissing>([&] { ensure_server(launch); }), "(no failure of the expected kind)");

  // One that ends at once cannot answer later: no need to wait out the window.
  fs::create_directories(program().parent_path());
  fs::copy_file(KESTRIN_CHILD_PROGRAM, program());
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_text<ServiceFailure>([&] { ensure_server(launch); }), SERVER_DID_NOT_START);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
}

}  // namespace
}  // namespace kestrin::provisioning
