// The app window in Edge, found under %PROGRAMFILES(X86)% or %PROGRAMFILES%.
#include "platform/browser.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/processes/environment_override.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::platform {
namespace {

using namespace std::chrono_literals;
using testing_support::EnvironmentOverride;
using testing_support::TemporaryFolder;

// Edge stand-ins that record the arguments they were started with.
class EdgeCandidates : public testing::Test {
 protected:
  // Returns the program folder itself, not the one holding msedge.exe, since that is what the
  // environment variables name. Use a different folder for each call within a test: copy_file
  // fails if the target already exists.
  std::string install_edge_below(const std::string& folder) {
    auto application = temporary_.make_folder(folder + "/Microsoft/Edge/Application");
    std::filesystem::copy_file(filesystem_path(KESTRIN_CHILD_PROGRAM), application / "msedge.exe");
    return path_text_of(temporary_.path() / folder);
  }
  std::string empty_folder(const std::string& folder) { return path_text_of(temporary_.make_folder(folder)); }
  std::string record_file() const { return path_text_of(temporary_.path() / "arguments.txt"); }
  // The record is written by the started process in its own time, so it has to be waited for.
  std::string recorded() const { return testing_support::wait_for_line_file(filesystem_path(record_file()), 30s); }

  TemporaryFolder temporary_;
};

TEST_F(EdgeCandidates, TheX86ProgramFolderComesFirst) {
  // The started program learns where to write its record from KESTRIN_CHILD_RECORD, so the
  // variable must be set before the window is opened.
  EnvironmentOverride folders({{"PROGRAMFILES(X86)", install_edge_below("x86")},
                               {"PROGRAMFILES", install_edge_below("x64")},
                               {"KESTRIN_CHILD_RECORD", record_file()}});
  open_app_window("http://127.0.0.1:48765");
  EXPECT_EQ(recorded(), "--app=http://127.0.0.1:48765\n--window-size=1440,960\n\n");
}

TEST_F(EdgeCandidates, TheProgramFolderIsTheSecondCandidate) {
  // The first folder exists but holds no Edge, so the search has to look for the program itself
  // and not stop at the first folder that is there.
  EnvironmentOverride folders({{"PROGRAMFILES(X86)", empty_folder("x86")},
                               {"PROGRAMFILES", install_edge_below("x64")},
                               {"KESTRIN_CHILD_RECORD", record_file()}});
  open_app_window("http://127.0.0.1:1234");
  EXPECT_EQ(recorded(), "--app=http://127.0.0.1:1234\n--window-size=1440,960\n\n");
}

}  // namespace
}  // namespace kestrin::platform
