#pragma once
// What this system installs and how it starts the model server.
#include "provisioning/runtime_sources.hpp"

namespace kestrin::provisioning {

// windows_sources() on Windows, linux_sources() on Linux.
RuntimeSources this_system_sources();

// The variable that names the user's profile folder to the model server:
// USERPROFILE on Windows, HOME on Linux.
const char* profile_variable();

}  // namespace kestrin::provisioning
