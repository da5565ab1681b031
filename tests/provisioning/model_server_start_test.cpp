// Starting the private model server from the workspace: the program a test
// puts there records how it was started and runs the model-server stand-in.
#include "provisioning/model_server_start.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "core/errors.hpp"
#include "provisioning/runtime_layout.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/stand_ins/fake_model_server.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

// POSIX leaves the declaration of `environ` to the program that uses it.
extern char** environ;

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace testing_support;

// Each test has its own workspace and port. `started` holds the process that a test launched, and
// stays null when ensure_server launched none.
class ModelServerStart : public ::testing::Test {
 protected:
  ModelServerStart() {
    launch.workspace = workspace.text();
    // The port is picked before the launch because the server is told where to listen through its
    // environment.
    launch.address = "127.0.0.1:" + std::to_string(free_port());
  }
  ~ModelServerStart() override {
    if (started) started->kill_tree();
  }
  // The path where ensure_server looks for the program, so whatever a test writes here is what
  // gets started.
  fs::path program() const { return ollama_marker(workspace.text()); }
  std::string data(const std::string& name) const { return (workspace.path() / "data" / name).string(); }

  TemporaryFolder workspace;
  ModelServerLaunch launch;
  std::unique_ptr<platform::RunningProcess> started;
};

TEST_F(ModelServerStart, StartsTheProgramWithItsOwnEnvironmentAndLog) {
  ::setenv("KESTRIN_TEST_UNTOUCHED", "kept as it was", 1);
  ::setenv("OLLAMA_MODELS", "/the/user's/own/models", 1);
  auto record = write_fake_model_server(program(), serve_with_stand_in(KESTRIN_MODEL_STAND_IN));
  // Text from an earlier run shows whether the log is appended to or overwritten.
  workspace.write("data/ollama.log", "an earlier run\n");
  started = ensure_server(launch);
  ASSERT_TRUE(started);
  EXPECT_TRUE(started->running());
  EXPECT_TRUE(model_server_answers(launch.address, std::chrono::seconds(2)));
  EXPECT_EQ(read_file(record.arguments), "serve\n");
  EXPECT_TRUE(fs::is_directory(data("ollama-profile")));
  std::string log = read_file(data("ollama.log"));
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the line open.
  EXPECT_EQ(log.rfind("an earlier run\nlistening on ", 0), 0u) << log;

  // The six variables, exactly; every other one as this process has it.
  std::map<std::string, std::string> expected;
  // Splits at the first '=' only, since a value may hold more of them: "A=b=c" gives A and "b=c".
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    expected[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
  }
  // Assigned over the copied entries, because a variable this process already has, such as
  // OLLAMA_MODELS set above, must be replaced and not passed on.
  expected["HOME"] = data("ollama-profile");
  expected["OLLAMA_HOST"] = launch.address;
  expected["OLLAMA_MODELS"] = data("models");
  expected["OLLAMA_NUM_PARALLEL"] = "1";
  expected["OLLAMA_MAX_LOADED_MODELS"] = "2";
  expected["OLLAMA_NO_CLOUD"] = "1";
  std::map<std::string, std::string> seen;
  for (auto& [name, value] : recorded_environment(record))
    if (name != "PWD" && name != "SHLVL" && name != "_") seen[name] = value;  // the shell's own
  // Removed here as well, or a value this process has for one of them would have no partner in
  // `seen`.
  for (const char* own : {"PWD", "SHLVL", "_"}) expected.erase(own);
  EXPECT_EQ(seen, expected);
  ::unsetenv("KESTRIN_TEST_UNTOUCHED");
  ::unsetenv("OLLAMA_MODELS");
}

TEST_F(ModelServerStart, ServerAlreadyAnsweringIsUsedAndNothingStarts) {
  ModelStandInProcess running(KESTRIN_MODEL_STAND_IN);
  launch.address = running.address();
  auto record = write_fake_model_server(program(), serve_with_stand_in(KESTRIN_MODEL_STAND_IN));
  // A null result tells the caller that there is no process of its own to end.
  EXPECT_FALSE(ensure_server(launch));
  EXPECT_FALSE(fs::exists(record.arguments));
  // Not even the data folder is made, so the probe has to come before any preparation.
  EXPECT_FALSE(fs::exists(workspace.path() / "data"));
  // The probe is a plain GET: no header of its own.
  auto requests = running.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["path"], "/api/tags");
  EXPECT_TRUE(requests[0]["content_type"].is_null());
}

TEST_F(ModelServerStart, ServerThatAnswersOnlyLaterIsWaitedFor) {
  // Nothing listens for the first two seconds after the start, so a single probe would fail and
  // ensure_server has to keep asking.
  write_fake_model_server(program(), "sleep 2\n" + serve_with_stand_in(KESTRIN_MODEL_STAND_IN));
  started = ensure_server(launch);
  ASSERT_TRUE(started);
  EXPECT_TRUE(model_server_answers(launch.address, std::chrono::seconds(2)));
}

// Three causes with different outcomes: no program gives FileMissing, one that may not be executed
// gives IoFailure with the system's reason, and one that exits gives ServiceFailure.
TEST_F(ModelServerStart, ProgramsThatCannotServe) {
  EXPECT_NE(failure_text<FileMissing>([&] { ensure_server(launch); }), "(no failure of the expected kind)");

  write_fake_model_server(program(), "exit 3");
  ::chmod(program().c_str(), 0644);
  std::string refused = failure_text<IoFailure>([&] { ensure_server(launch); });
  EXPECT_NE(refused.find("Permission denied"), std::string::npos) << refused;

  // One that ends at once cannot answer later: no need to wait out the window.
  ::chmod(program().c_str(), 0755);
  // steady_clock, so that a change of the system time cannot upset the measurement.
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_text<ServiceFailure>([&] { ensure_server(launch); }), SERVER_DID_NOT_START);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

}  // namespace
}  // namespace kestrin::provisioning
