// Workspace resolution through symbolic links, which Wine cannot make.
#include <filesystem>

#include "workspace_fixture.hpp"

namespace kestrin::paths {
namespace {

namespace fs = std::filesystem;

TEST_F(WorkspaceResolution, SymbolicLinksInTheWorkspaceAreResolved) {
  fs::create_directory_symlink(root.path() / "cwd", root.path() / "link");
  Surroundings s = development();
  s.workspace_variable = under("link/ws");
  EXPECT_EQ(resolve_locations(s).workspace, under("cwd/ws"));
}

}  // namespace
}  // namespace kestrin::paths
