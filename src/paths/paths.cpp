#include "paths/paths.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "platform/environment.hpp"

namespace kestrin::paths {
namespace fs = std::filesystem;
namespace {

bool holds_web_files(const fs::path& folder) {
  std::error_code ignored;
  return fs::is_regular_file(folder / "web" / "index.html", ignored);
}

fs::path development_assets(const fs::path& executable_folder) {
  for (fs::path folder = executable_folder; !folder.empty(); folder = folder.parent_path()) {
    if (holds_web_files(folder)) return folder;
    if (folder == folder.parent_path()) break;
  }
  throw LoadFailure("Cannot find the web folder above " + executable_folder.string() +
                    "; run Kestrin from its build inside the source tree or from an installation.");
}

std::string workspace_from_settings_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw LoadFailure("Cannot read " + file.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  Json settings;
  try {
    settings = parse_json(text);
  } catch (const std::exception& error) {
    throw LoadFailure(file.string() + " is not valid JSON: " + error.what());
  }
  if (!settings.is_object() || !settings.contains("workspace") || !settings["workspace"].is_string())
    throw LoadFailure(file.string() + " must be a JSON object with the workspace folder as a text under \"workspace\".");
  return settings["workspace"].get<std::string>();
}

}  // namespace

Locations resolve_locations(const Surroundings& surroundings) {
  Locations locations;
  fs::path executable_folder = fs::path(surroundings.executable_path).parent_path();
  locations.executable_folder = executable_folder.string();
  locations.mode = holds_web_files(executable_folder) ? Mode::Installed : Mode::Development;

  fs::path workspace;
  if (locations.mode == Mode::Installed) {
    locations.assets = executable_folder.string();
    fs::path settings = executable_folder / "kestrin.json";
    std::error_code error;
    if (fs::exists(settings, error)) {
      workspace = workspace_from_settings_file(settings);
    } else {
      try {
        workspace = platform::installed_workspace_below(surroundings.user_data_folder());
      } catch (const std::exception& failure) {
        throw LoadFailure(failure.what());
      }
    }
  } else {
    locations.assets = development_assets(executable_folder).string();
    workspace = locations.assets;
  }
  // The variable wins, but the settings file above was still read and checked.
  if (surroundings.workspace_variable) workspace = *surroundings.workspace_variable;

  fs::path absolute = workspace.is_absolute() ? workspace : fs::path(surroundings.current_folder) / workspace;
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  std::string text = resolved.string();
  if (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  locations.workspace = text;
  locations.data = (fs::path(text) / "data").string();
  locations.runtime = (fs::path(text) / "runtime").string();
  return locations;
}

Surroundings current_surroundings() {
  Surroundings surroundings;
  surroundings.executable_path = platform::executable_path();
  surroundings.workspace_variable = platform::environment_variable("KESTRIN_WORKSPACE");
  surroundings.user_data_folder = [] { return platform::user_data_folder(); };
  surroundings.current_folder = fs::current_path().string();
  return surroundings;
}

}  // namespace kestrin::paths
