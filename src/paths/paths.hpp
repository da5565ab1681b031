#pragma once
// Where the program's files live: the install folder with the shipped web
// files, and the per-user workspace with `data` and `runtime`. Fixed once when
// the program loads; every other module reads them from here.
#include <functional>
#include <optional>
#include <string>

#include "paths/version.hpp"

namespace kestrin::paths {

// Installed: the executable has the shipped `web` folder beside it (what an
// installation lays out). Development: anything else, such as a build inside
// the source tree, whose `web` folder is found above the executable.
enum class Mode { installed, development };

struct Locations {
  Mode mode = Mode::development;
  std::string executable_folder;
  std::string assets;     // ASSETS: the install folder (development: the source tree)
  std::string workspace;  // WORKSPACE
  std::string data;       // DATA: `data` in the workspace
  std::string runtime;    // RUNTIME: `runtime` in the workspace
};

// What the resolution depends on, so that every rule can be exercised without
// a real installation.
struct Surroundings {
  std::string executable_path;                          // links resolved
  std::optional<std::string> workspace_variable;        // KESTRIN_WORKSPACE, when set
  std::function<std::string()> user_data_folder;        // may fail (variable missing)
  std::string current_folder;
};

// Fails with IoFailure when `kestrin.json` cannot be read or the user data
// folder is unknown, with InvalidInput when the file is not JSON or has no
// string under "workspace", and with FileMissing when no `web` folder can be
// found.
Locations resolve_locations(const Surroundings& surroundings);

// The real process's surroundings.
Surroundings current_surroundings();

}  // namespace kestrin::paths
