// What the program takes from Windows' environment: %LOCALAPPDATA% and the
// executable's own path.
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/lib/processes/environment_override.hpp"

namespace kestrin::platform {
namespace {

using testing_support::EnvironmentOverride;

TEST(WindowsSurroundings, UserDataIsLocalAppData) {
  {
    // The inner block gives the variable back before the next override removes it.
    EnvironmentOverride local({{"LOCALAPPDATA", std::string("C:\\Users\\Ana\\AppData\\Local")}});
    EXPECT_EQ(user_data_folder(), "C:\\Users\\Ana\\AppData\\Local");
  }
  EnvironmentOverride none({{std::string("LOCALAPPDATA"), std::nullopt}});
  // A missing variable must raise an error and not yield an empty path, on which a workspace could
  // be built by mistake.
  EXPECT_THROW(user_data_folder(), IoFailure);
  EXPECT_EQ(installed_workspace_below("C:\\Users\\Ana\\AppData\\Local"), "C:\\Users\\Ana\\AppData\\Local\\Kestrin\\Library");
}

TEST(WindowsSurroundings, ExecutablePathIsAWindowsPathText) {
  std::string path = executable_path();
  // The drive letter at index 0 is skipped, since the tests may run from any drive.
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  EXPECT_NE(path.find(".exe"), std::string::npos) << path;
}

}  // namespace
}  // namespace kestrin::platform
