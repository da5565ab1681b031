/*
 * Works out where the program's files live from a set of surroundings passed in. The mode comes
 * first, from whether the web files lie beside the executable; it decides the assets folder and
 * the default workspace. The workspace variable can then replace the workspace but not the assets,
 * and the result is made absolute and normalised before the data and runtime folders are derived
 * from it. Failures surface as exceptions, so the caller gets complete locations or none.
 */
#include "paths/paths.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/json_member.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"

namespace kestrin::paths {
namespace fs = std::filesystem;
namespace {

// The error_code overload makes a folder that cannot be examined count as one without web files
// instead of throwing.
bool holds_web_files(const fs::path& folder) {
  std::error_code ignored;
  return fs::is_regular_file(folder / "web" / "index.html", ignored);
}

fs::path development_assets(const fs::path& executable_folder) {
  // Climbs from the executable's folder, nearest match first: /src/build/bin, /src/build, then
  // /src.
  for (fs::path folder = executable_folder; !folder.empty(); folder = folder.parent_path()) {
    if (holds_web_files(folder)) return folder;
    // A root is its own parent, so without this the loop would never end there.
    if (folder == folder.parent_path()) break;
  }
  throw FileMissing("Cannot find the web folder above " + platform::path_text_of(executable_folder) +
                    "; run Kestrin from its build inside the source tree or from an installation.");
}

std::string workspace_from_settings_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string shown = platform::path_text_of(file);
  if (!in) throw IoFailure("Cannot read " + shown);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  // Drops a UTF-8 byte order mark, which some editors put first, before the text reaches the
  // parser.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  Json settings;
  try {
    settings = parse_json(text);
  } catch (const std::exception& error) {
    throw InvalidInput(shown + " is not valid JSON: " + error.what());
  }
  const Json* workspace = json_member(settings, "workspace", JsonType::text);
  if (!workspace)
    throw InvalidInput(shown + " must be a JSON object with the workspace folder as a text under \"workspace\".");
  return workspace->get<std::string>();
}

}  // namespace

Locations resolve_locations(const Surroundings& surroundings) {
  Locations locations;
  // Texts are UTF-8; the conversions keep them whole where the system's own
  // narrow encoding is not UTF-8 (Windows).
  auto text = [](const fs::path& path) { return platform::path_text_of(path); };
  fs::path executable_folder = platform::filesystem_path(surroundings.executable_path).parent_path();
  locations.executable_folder = text(executable_folder);
  locations.mode = holds_web_files(executable_folder) ? Mode::installed : Mode::development;

  fs::path workspace;
  if (locations.mode == Mode::installed) {
    locations.assets = text(executable_folder);
    fs::path settings = executable_folder / "kestrin.json";
    std::error_code error;
    if (fs::exists(settings, error)) {
      workspace = platform::filesystem_path(workspace_from_settings_file(settings));
    } else {
      // The user data folder is asked for only here, so its failure cannot affect development mode
      // or an installation with a settings file.
      workspace = platform::filesystem_path(platform::installed_workspace_below(surroundings.user_data_folder()));
    }
  } else {
    workspace = development_assets(executable_folder);
    locations.assets = text(workspace);
  }
  // The variable wins, but the settings file above was still read and checked.
  if (surroundings.workspace_variable) workspace = platform::filesystem_path(*surroundings.workspace_variable);

  // A relative workspace, from the settings file or the variable, counts from the current folder,
  // not from the executable's.
  fs::path absolute =
      workspace.is_absolute() ? workspace : platform::filesystem_path(surroundings.current_folder) / workspace;
  std::error_code error;
  // Resolves links in the part of the path that exists; the rest may be missing, as before a first
  // run. On an error the path is only tidied as text.
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  // A trailing separator leaves an empty file name: "/srv/work/" becomes "/srv/work". A bare root
  // has no relative path and stays as it is.
  if (resolved.has_relative_path() && resolved.filename().empty()) resolved = resolved.parent_path();
  locations.workspace = text(resolved);
  locations.data = text(resolved / "data");
  locations.runtime = text(resolved / "runtime");
  return locations;
}

Surroundings current_surroundings() {
  Surroundings surroundings;
  surroundings.executable_path = platform::executable_path();
  surroundings.workspace_variable = platform::environment_variable("KESTRIN_WORKSPACE");
  surroundings.user_data_folder = [] { return platform::user_data_folder(); };
  surroundings.current_folder = platform::path_text_of(fs::current_path());
  return surroundings;
}

}  // namespace kestrin::paths
