// kestrin.exe itself on Windows: a development instance that serves, backs
// up and quits; the named mutex against a second start; the installed layout
// with kestrin.json (byte-order mark and all) or %LOCALAPPDATA%; the start
// failure that goes to the log and the message box; the tools with their
// .exe suffix; arguments in UTF-16.
//
// Under Wine without a display MessageBoxW returns at once, so the failure
// test ends by itself there; on a Windows desktop the box waits for its OK.
// Wine sets %ProgramFiles% anew in every process it starts, so Edge in app
// mode is shown in the platform tests (surroundings_win32_test.cpp), within
// one process. Explorer and the shell's default browser cannot be watched
// under Wine: the fallback without Edge is left to the hand checks of a
// Windows release.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "platform/file_system.hpp"
#include "platform/instance_lock.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::testing_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string ALREADY_RUNNING = "Kestrin is already starting or quitting. Please try again shortly.";

std::string json_string(const std::string& text) { return to_json_text(Json(text)); }

bool wait_for_file_holding(const fs::path& file, const std::string& text, ProgramRun& run) {
  auto holds = [&] {
    std::error_code error;
    return fs::exists(file, error) && read_file(file).find(text) != std::string::npos;
  };
  // A program that has ended will write nothing more.
  eventually([&] { return holds() || !run.running(); }, 60s);
  return holds();
}

// kestrin.exe copied beside a web folder of its own: installed mode.
class Installation {
 public:
  Installation() {
    root.write("install/web/index.html", "<!doctype html>");
    executable = root.path() / "install" / "kestrin.exe";
    fs::copy_file(platform::filesystem_path(KESTRIN_BINARY), executable);
    root.make_folder("local");
    root.make_folder("no programs");
  }
  std::string folder(const std::string& relative) const { return platform::path_text_of(root.path() / relative); }
  void write_settings(const std::string& text) const { root.write("install/kestrin.json", text); }

  LaunchOptions options(std::vector<std::string> arguments) const {
    LaunchOptions launch;
    launch.binary = platform::path_text_of(executable);
    launch.arguments = std::move(arguments);
    launch.environment = {{"KESTRIN_PORT", std::to_string(port)},
                          {"KESTRIN_WORKSPACE", std::nullopt},
                          {"LOCALAPPDATA", folder("local")},
                          {"PROGRAMFILES", folder("no programs")},
                          {"PROGRAMFILES(X86)", folder("no programs")},
                          {"KESTRIN_MODEL_PORT", std::to_string(free_port())}};
    return launch;
  }
  // Waits until the instance serves, as its log says.
  void wait_until_serving(const std::string& workspace, ProgramRun& run) const {
    std::string line = "Kestrin: http://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(wait_for_file_holding(platform::filesystem_path(workspace + "\\data\\server.log"), line, run))
        << run.error_output();
  }
  void quit(ProgramRun& run) const {
    EXPECT_EQ(run_to_end(options({"--quit"})).status, 0);
    EXPECT_EQ(run.wait(), 0);
  }

  TemporaryFolder root;
  fs::path executable;
  int port = free_port();
};

TEST(WindowsProgram, ServesTheStateMakesABackupAndQuits) {
  KestrinInstance instance;
  RawResponse state = http_get(instance.port(), "/api/state");
  ASSERT_EQ(state.status, 200);
  Json body = state.json();
  EXPECT_EQ(body["app"], "Kestrin");
  // A path text with a drive letter and backslashes.
  std::string workspace = body["workspace"];
  EXPECT_EQ(workspace, instance.workspace().text());
  EXPECT_EQ(workspace.substr(1, 2), ":\\") << workspace;

  RawResponse backup = post_json(instance.port(), "/api/backup", instance.token());
  ASSERT_EQ(backup.status, 200) << backup.body;
  std::string copy = backup.json()["path"];
  EXPECT_EQ(copy.rfind(workspace + "\\data\\backups\\catalogue-", 0), 0u) << copy;
  EXPECT_TRUE(fs::is_regular_file(platform::filesystem_path(copy)));

  EXPECT_EQ(instance.quit(), 0);
}

TEST(WindowsProgram, TheNamedMutexRefusesASecondStartOnThePort) {
  KestrinInstance first;
  // This process sees the mutex "Kestrin_<port>" too.
  EXPECT_EQ(failure_text<ServiceFailure>([&] { platform::acquire_instance_lock(first.port()); }), ALREADY_RUNNING);

  LaunchOptions second;
  second.arguments = {"--no-window"};
  second.environment = first.environment();
  FinishedRun refused = run_to_end(second);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.error_output.find(ALREADY_RUNNING), std::string::npos) << refused.error_output;

  EXPECT_EQ(first.quit(), 0);
  // Released with the handle.
  EXPECT_NE(platform::acquire_instance_lock(first.port()), nullptr);
}

TEST(WindowsProgram, InstalledModeReadsKestrinJsonWithAByteOrderMark) {
  Installation installation;
  std::string workspace = installation.folder("chosen workspace");
  installation.write_settings("\xEF\xBB\xBF{\"workspace\": " + json_string(workspace) + "}");
  ProgramRun run(installation.options({"--no-window"}));
  installation.wait_until_serving(workspace, run);
  EXPECT_EQ(run.standard_output(), "");
  EXPECT_EQ(http_get(installation.port, "/api/state").json()["workspace"], workspace);
  installation.quit(run);
}

TEST(WindowsProgram, InstalledModeWithoutSettingsUsesLocalAppData) {
  Installation installation;
  std::string workspace = installation.folder("local") + "\\Kestrin\\Library";
  ProgramRun run(installation.options({"--no-window"}));
  installation.wait_until_serving(workspace, run);
  EXPECT_EQ(http_get(installation.port, "/api/state").json()["workspace"], workspace);
  installation.quit(run);

  LaunchOptions without = installation.options({"--no-window"});
  without.environment["LOCALAPPDATA"] = std::nullopt;
  FinishedRun refused = run_to_end(without);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.error_output.find("LOCALAPPDATA"), std::string::npos) << refused.error_output;
}

TEST(WindowsProgram, InstalledStartFailureGoesToTheErrorLogAndTheMessageBox) {
  Installation installation;
  std::string workspace = installation.folder("local") + "\\Kestrin\\Library";
  auto held = platform::acquire_instance_lock(installation.port);
  ASSERT_NE(held, nullptr);
  FinishedRun refused = run_to_end(installation.options({"--no-window"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.error_output, "");
  std::string errors = read_file(platform::filesystem_path(workspace + "\\data\\server-errors.log"));
  EXPECT_NE(errors.find(ALREADY_RUNNING), std::string::npos) << errors;
}

TEST(WindowsProgram, HealthLooksForTheToolsWithTheirExeSuffix) {
  KestrinInstance instance;
  EXPECT_EQ(http_get(instance.port(), "/api/health").json()["ffmpeg"], false);
  instance.workspace().write("runtime/ffmpeg/bin/ffmpeg", "");
  EXPECT_EQ(http_get(instance.port(), "/api/health").json()["ffmpeg"], false);
  instance.workspace().write("runtime/ffmpeg/bin/ffmpeg.exe", "");
  EXPECT_EQ(http_get(instance.port(), "/api/health").json()["ffmpeg"], true);
  EXPECT_EQ(instance.quit(), 0);
}

TEST(WindowsProgram, ArgumentsKeepTheirUnicodeText) {
  LaunchOptions launch;
  launch.arguments = {"--caf\xc3\xa9-\xe6\xb5\xb7"};
  FinishedRun refused = run_to_end(launch);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.error_output.find("unrecognised argument: --caf\xc3\xa9-\xe6\xb5\xb7"), std::string::npos)
      << refused.error_output;
}

}  // namespace
}  // namespace kestrin::testing_support
