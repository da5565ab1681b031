#pragma once
// The process's surroundings: environment variables, its own location, the
// user's folders.
#include <optional>
#include <string>
#include <vector>

namespace kestrin::platform {

std::optional<std::string> environment_variable(const std::string& name);

// The program's arguments after its own name, as UTF-8 texts. On Windows they
// come from the wide command line, so that names outside the code page
// survive; argc and argv are what main received.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Full path of the running executable, with symbolic links resolved.
std::string executable_path();

// The user's home folder: HOME (else the user database) on POSIX,
// USERPROFILE (else HOMEDRIVE and HOMEPATH) on Windows; nothing when none is
// known.
std::optional<std::string> home_folder();

// Where an installed program keeps per-user data when nothing else says so:
// LOCALAPPDATA on Windows; XDG_DATA_HOME, else ~/.local/share, on Linux.
// Fails with IoFailure naming the missing variable when there is none.
std::string user_data_folder();

// The folder of an installed program's optional settings and the name of the
// installed workspace below the user data folder ("Kestrin/Library").
std::string installed_workspace_below(const std::string& user_data);

}  // namespace kestrin::platform
