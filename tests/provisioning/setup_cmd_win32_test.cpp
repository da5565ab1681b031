// Setup.cmd, the Windows setup command, under the system's command
// interpreter: the two commands beside it, in turn, stopping at the first
// failure with its status. The commands are stand-ins that note their call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/environment.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/processes/program_run.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace testing_support;

// Setup.cmd is the real one from the source tree; both commands beside it are copies of one child
// program. The `calls` file lies outside the install folder and collects one line per command run,
// which shows order and count.
class SetupCmd : public ::testing::Test {
 protected:
  SetupCmd() {
    // A space in the folder's name, as under "Program Files".
    install = folder.path() / "Kestrin app";
    fs::create_directories(install);
    fs::copy_file(fs::path(KESTRIN_SOURCE_DIR) / "src/provisioning/commands/Setup.cmd", install / "Setup.cmd");
    for (const char* name : {"kestrin-setup-runtime.exe", "kestrin-prepare-models.exe"})
      fs::copy_file(fs::path(KESTRIN_CHILD_PROGRAM), install / name);
    commands_exit_with(0, 0);
  }
  // Each copy takes its orders from the file named after it with `.commands` added, one word or
  // value per line. With (3, 0) the first appends "runtime" to `calls` and exits with 3. Opening
  // the streams truncates, so a second call replaces the orders, and the temporaries close the
  // files before anything runs.
  void commands_exit_with(int runtime_status, int models_status) {
    const std::string calls = (folder.path() / "calls").string();
    std::ofstream(install / "kestrin-setup-runtime.exe.commands")
        << "append\n" << calls << "\nruntime\nexit\n" << runtime_status << "\n";
    std::ofstream(install / "kestrin-prepare-models.exe.commands")
        << "append\n" << calls << "\nmodels\nexit\n" << models_status << "\n";
  }
  FinishedRun run() {
    LaunchOptions options;
    // A batch file needs the command interpreter; "/c" makes it run the file and then end with a
    // status that the test can read.
    options.binary = platform::environment_variable("ComSpec").value_or("C:\\windows\\system32\\cmd.exe");
    options.arguments = {"/c", (install / "Setup.cmd").string()};
    return run_to_end(options);
  }
  // No file means that neither command ran, which reads as an empty string.
  std::string calls() const { return fs::exists(folder.path() / "calls") ? read_file(folder.path() / "calls") : ""; }

  TemporaryFolder folder;
  fs::path install;
};

TEST_F(SetupCmd, RunsTheInstallerThenTheModelPreparation) {
  FinishedRun finished = run();
  EXPECT_EQ(finished.status, 0) << finished.standard_output << finished.error_output;
  EXPECT_EQ(calls(), "runtime\nmodels\n");
  EXPECT_NE(finished.standard_output.find("Kestrin's local AI is set up."), std::string::npos)
      << finished.standard_output;
}

TEST_F(SetupCmd, StopsAtTheFirstFailureWithStatusOne) {
  // The installer's 3 comes out as 1: the script reports a status of its own, not the command's.
  commands_exit_with(3, 0);
  FinishedRun finished = run();
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(calls(), "runtime\n");
  EXPECT_NE(finished.standard_output.find("Run Setup.cmd again"), std::string::npos) << finished.standard_output;

  // The commands append, so without this the second run would read "runtime\nruntime\nmodels\n".
  fs::remove(folder.path() / "calls");
  commands_exit_with(0, 1);
  EXPECT_EQ(run().status, 1);
  EXPECT_EQ(calls(), "runtime\nmodels\n");
}

}  // namespace
}  // namespace kestrin::provisioning
