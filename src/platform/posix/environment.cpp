/*
 * Reads the process's surroundings from environment variables, /proc and the user database. The
 * folder lookups treat an empty variable like a missing one, while environment_variable itself
 * keeps the two apart.
 */
#include "platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/errors.hpp"

namespace kestrin::platform {

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  // With argc 0 there is no program name to skip, so both ends of the range are argv and the
  // result is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string executable_path() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  if (error) throw IoFailure("Cannot find the program's own location: " + error.message());
  return path.string();
}

std::optional<std::string> home_folder() {
  if (auto home = environment_variable("HOME"); home && !home->empty()) return home;
  // getpwuid_r with a buffer of the size the system suggests (or a generous default).
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry still gives return value 0 and shows only as a null found. pw_dir
  // points into buffer, so the text is copied before the buffer goes away.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      !*found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

std::string user_data_folder() {
  // A relative value is passed over and HOME is tried next.
  if (auto xdg = environment_variable("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return *xdg;
  if (auto home = environment_variable("HOME"); home && !home->empty()) return *home + "/.local/share";
  throw IoFailure("Neither XDG_DATA_HOME nor HOME is set, so there is no folder for the workspace.");
}

std::string installed_workspace_below(const std::string& user_data) {
  return (std::filesystem::path(user_data) / "Kestrin" / "Library").string();
}

}  // namespace kestrin::platform
