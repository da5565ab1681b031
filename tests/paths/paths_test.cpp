/*
 * Checks how resolve_locations turns a description of the surroundings into a mode and a set of
 * folders. Tests start from the fixture's installed() or development() values, then change a field
 * or write kestrin.json beside the installed executable. The executable's place decides the mode,
 * while the workspace can come from the variable, the settings file or a default. Expected paths
 * go through under(), so they carry the system's own separators.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "workspace_fixture.hpp"

namespace kestrin::paths {
namespace {
namespace fs = std::filesystem;

TEST_F(WorkspaceResolution, InstalledWithoutSettingsUsesTheUserDataFolder) {
  Locations l = resolve_locations(installed());
  EXPECT_EQ(l.mode, Mode::installed);
  EXPECT_EQ(l.assets, under("install"));
  EXPECT_EQ(l.workspace, under("users/alice/Kestrin/Library"));
  EXPECT_EQ(l.data, under("users/alice/Kestrin/Library/data"));
  EXPECT_EQ(l.runtime, under("users/alice/Kestrin/Library/runtime"));
}

TEST_F(WorkspaceResolution, InstalledSettingsFileWithAndWithoutByteOrderMark) {
  for (std::string prefix : {"", "\xEF\xBB\xBF"}) {
    // The path is encoded as JSON because Windows separators are backslashes, which need escaping.
    // The extra key "other" must be ignored.
    root.write("install/kestrin.json", prefix + R"({"workspace": )" + to_json_text(Json(under("elsewhere"))) + R"(, "other": 1})");
    EXPECT_EQ(resolve_locations(installed()).workspace, under("elsewhere")) << "prefix size " << prefix.size();
  }
}

TEST_F(WorkspaceResolution, RelativeSettingsPathIsTakenFromTheCurrentFolder) {
  root.write("install/kestrin.json", R"({"workspace": "lib/../library"})");
  EXPECT_EQ(resolve_locations(installed()).workspace, under("cwd/library"));
}

TEST_F(WorkspaceResolution, DevelopmentUsesTheSourceTree) {
  Locations l = resolve_locations(development());
  EXPECT_EQ(l.mode, Mode::development);
  EXPECT_EQ(l.assets, under("source"));
  EXPECT_EQ(l.workspace, under("source"));
}

TEST_F(WorkspaceResolution, VariableReplacesTheWorkspace) {
  struct Case { std::string value; std::string expected; };
  for (const auto& [value, expected] : {Case{under("chosen"), under("chosen")}, Case{"rel/ws", under("cwd/rel/ws")},
                                        Case{"", under("cwd")}, Case{"a/../b/./c/", under("cwd/b/c")}}) {
    Surroundings s = development();
    s.workspace_variable = value;
    EXPECT_EQ(resolve_locations(s).workspace, expected) << "KESTRIN_WORKSPACE=" << value;
  }
}

TEST_F(WorkspaceResolution, BadSettingsFileFailsTheLoadEvenWhenTheVariableIsSet) {
  for (std::string content : {"not json", "[1]", R"({"workspace": 5})", R"({"folder": "x"})", ""}) {
    root.write("install/kestrin.json", content);
    Surroundings s = installed();
    // The variable alone would settle the workspace, yet the file is still read and checked, so a
    // broken one cannot go unnoticed. An empty file and a missing "workspace" key count as broken
    // too.
    s.workspace_variable = under("chosen");
    EXPECT_THROW(resolve_locations(s), InvalidInput) << content;
  }
}

TEST_F(WorkspaceResolution, MissingUserDataFolderFailsTheLoad) {
  Surroundings s = installed();
  // The folder is supplied as a function, so its failure appears only if the resolution gets as
  // far as calling it.
  s.user_data_folder = []() -> std::string { throw IoFailure("LOCALAPPDATA is not set"); };
  EXPECT_THROW(resolve_locations(s), IoFailure);
  // ... but only when it is needed.
  root.write("install/kestrin.json", R"({"workspace": "ws"})");
  EXPECT_EQ(resolve_locations(s).workspace, under("cwd/ws"));
}

TEST_F(WorkspaceResolution, NoWebFolderAnywhereFailsTheLoad) {
  Surroundings s = installed();
  s.executable_path = under("cwd/kestrin");
  EXPECT_THROW(resolve_locations(s), FileMissing);
}

}  // namespace
}  // namespace kestrin::paths
