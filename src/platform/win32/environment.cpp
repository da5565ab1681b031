/*
 * Reads what Windows knows about this process and its user: variables, arguments, the program's
 * path and the user's folders. Texts are fetched in UTF-16 and handed out narrowed, and the folder
 * lookups are built on environment_variable, whose empty optional means that the variable is not
 * set.
 */
#include "platform/environment.hpp"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>

#include "core/errors.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::platform {

std::optional<std::string> environment_variable(const std::string& name) {
  std::wstring wide_name = win32::widen(name);
  // Without a buffer the call counts the terminating null, with one it does not. The value "abc"
  // gives 4 first and 3 second, and the second resize drops the null.
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(size);
  return win32::narrow(value);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Only when out of memory: the code page's texts are better than none.
  if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  // Index 0 is the program itself, so the arguments start at 1.
  for (int i = 1; i < count; ++i) arguments.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::string executable_path() {
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0) throw IoFailure(win32::last_error_text(GetLastError()));
  buffer.resize(length);
  std::error_code error;
  auto resolved = std::filesystem::canonical(buffer, error);
  // If links cannot be resolved, the path as Windows reported it is used.
  return win32::narrow(error ? buffer : resolved.wstring());
}

std::optional<std::string> home_folder() {
  if (auto profile = environment_variable("USERPROFILE"); profile && !profile->empty()) return profile;
  auto drive = environment_variable("HOMEDRIVE");
  auto path = environment_variable("HOMEPATH");
  // HOMEPATH lacks the drive, so "C:" and "\Users\x" are joined.
  if (!path || path->empty()) return std::nullopt;
  return (drive ? *drive : std::string()) + *path;
}

std::string user_data_folder() {
  auto local = environment_variable("LOCALAPPDATA");
  if (!local) throw IoFailure("LOCALAPPDATA is not set, so there is no folder for the workspace.");
  return *local;
}

std::string installed_workspace_below(const std::string& user_data) {
  return user_data + "\\Kestrin\\Library";
}

}  // namespace kestrin::platform
