#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "paths/paths.hpp"
#include "platform/file_system.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::paths {

// An installation (web beside the executable) and a source tree with a build
// folder inside it, both made up in a temporary folder.
class WorkspaceResolution : public testing::Test {
 protected:
  void SetUp() override {
    root.write("install/web/index.html", "<!doctype html>");
    root.write("install/kestrin", "");
    root.write("source/web/index.html", "<!doctype html>");
    root.write("source/build/src/app/kestrin", "");
    root.make_folder("cwd");
    root.make_folder("users/alice");
  }

  Surroundings installed() const {
    return {under("install/kestrin"), std::nullopt, [this] { return under("users/alice"); }, under("cwd")};
  }
  Surroundings development() const {
    Surroundings s = installed();
    s.executable_path = under("source/build/src/app/kestrin");
    return s;
  }
  // The path text of a place in the temporary folder, with this system's
  // separators.
  std::string under(const std::string& relative) const {
    std::filesystem::path path = root.path() / relative;
    return platform::path_text_of(path.make_preferred());
  }

  testing_support::TemporaryFolder root;
};

}  // namespace kestrin::paths
