// kestrin-setup, the Linux setup command: the two commands beside it, in
// turn, stopping at the first failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/lib/files/temp_folder.hpp"
#include "support/lib/processes/program_run.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace testing_support;

// The real kestrin-setup is copied next to two small scripts that note their call and exit with a
// chosen status. What the tests see of a run is its status, its output and the lines in `calls`.
class SetupScript : public ::testing::Test {
 protected:
  SetupScript() {
    fs::create_directories(folder.path() / "install");
    fs::copy_file(fs::path(KESTRIN_SOURCE_DIR) / "src/provisioning/commands/kestrin-setup",
                  folder.path() / "install/kestrin-setup");
    // The script is started directly as a program, so it needs the execute permission whatever the
    // source tree gives it.
    fs::permissions(folder.path() / "install/kestrin-setup", fs::perms::owner_all);
    commands_exit_with(0, 0);
  }
  void commands_exit_with(int runtime_status, int models_status) {
    const std::string calls = (folder.path() / "calls").string();
    write_script(folder.path() / "install/kestrin-setup-runtime",
                 "echo runtime >> '" + calls + "'\nexit " + std::to_string(runtime_status));
    write_script(folder.path() / "install/kestrin-prepare-models",
                 "echo models >> '" + calls + "'\nexit " + std::to_string(models_status));
  }
  // Takes the path to start, so that a test can go through a link instead of the script itself.
  FinishedRun run(const fs::path& script) {
    LaunchOptions options;
    options.binary = script.string();
    return run_to_end(options);
  }
  // An empty string stands for no call at all, as the file appears only with the first one.
  std::string calls() const { return fs::exists(folder.path() / "calls") ? read_file(folder.path() / "calls") : ""; }

  TemporaryFolder folder;
};

TEST_F(SetupScript, RunsTheInstallerThenTheModelPreparation) {
  EXPECT_EQ(run(folder.path() / "install/kestrin-setup").status, 0);
  EXPECT_EQ(calls(), "runtime\nmodels\n");
}

TEST_F(SetupScript, FindsTheCommandsBesideItselfWhenCalledThroughALink) {
  fs::create_directories(folder.path() / "bin");
  // The `bin` folder holds the link and neither command. A script that looked beside the path it
  // was called by would find nothing there, so it has to follow the link to `install` first.
  fs::create_symlink(folder.path() / "install/kestrin-setup", folder.path() / "bin/kestrin-setup");
  EXPECT_EQ(run(folder.path() / "bin/kestrin-setup").status, 0);
  EXPECT_EQ(calls(), "runtime\nmodels\n");
}

TEST_F(SetupScript, StopsAtTheFirstFailureWithItsStatus) {
  commands_exit_with(1, 0);
  EXPECT_EQ(run(folder.path() / "install/kestrin-setup").status, 1);
  EXPECT_EQ(calls(), "runtime\n");
  // Lines are appended, so those of the first run have to go before the second is judged.
  fs::remove(folder.path() / "calls");
  // A failure of the second command counts as well, though by then both have run.
  commands_exit_with(0, 1);
  EXPECT_EQ(run(folder.path() / "install/kestrin-setup").status, 1);
  EXPECT_EQ(calls(), "runtime\nmodels\n");
}

TEST_F(SetupScript, HelpAndUnknownArguments) {
  LaunchOptions options;
  options.binary = (folder.path() / "install/kestrin-setup").string();
  options.arguments = {"--help"};
  FinishedRun help = run_to_end(options);
  EXPECT_EQ(help.status, 0);
  // The usage text goes to standard output and has to be the very first thing there.
  EXPECT_EQ(help.standard_output.rfind("usage: kestrin-setup\n", 0), 0u);
  options.arguments = {"--now"};
  FinishedRun wrong = run_to_end(options);
  // A wrong argument has status 2, apart from the 1 that the failing commands give above, and its
  // message goes to the error output.
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.error_output.find("unrecognised argument: --now"), std::string::npos);
  // Covers both runs above: neither help nor a wrong argument may start a command.
  EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace kestrin::provisioning
