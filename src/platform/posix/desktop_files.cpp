#include "platform/desktop_files.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/background_task.hpp"
#include "core/errors.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"

namespace kestrin::platform {
namespace {

// A file manager that has to start first may take a while to answer.
constexpr auto FILE_MANAGER_TIME_LIMIT = std::chrono::seconds(30);

bool variable_set(const char* name) {
  auto value = environment_variable(name);
  return value && !value->empty();
}

bool session_bus_available() {
  if (variable_set("DBUS_SESSION_BUS_ADDRESS")) return true;
  // Desktops run by systemd keep the bus here without always exporting it.
  auto runtime = environment_variable("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return false;
  struct stat info {};
  return ::stat((*runtime + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void require_desktop_session(const std::string& action) {
  if (variable_set("DISPLAY") || variable_set("WAYLAND_DISPLAY") || session_bus_available()) return;
  throw ServiceFailure("Kestrin runs without a desktop session here (no display and no session bus), so it cannot " +
                       action + ".");
}

// A file:// URI with every byte but the unreserved ones and "/" escaped, so
// that spaces, quotes, commas and non-ASCII names reach the file manager whole
// and the URI is safe inside the call's argument syntax.
std::string file_uri(const std::string& path) {
  static const char* const HEX = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += HEX[c >> 4];
      uri += HEX[c & 15];
    }
  }
  return uri;
}

// The ShowItems call with the startup id left empty, through whichever bus
// tool is installed.
std::optional<std::vector<std::string>> show_items_call(const std::string& path) {
  const std::string uri = file_uri(path);
  if (auto gdbus = find_program("gdbus"))
    return std::vector<std::string>{*gdbus,          "call",
                                    "--session",     "--dest",
                                    "org.freedesktop.FileManager1",
                                    "--object-path", "/org/freedesktop/FileManager1",
                                    "--method",      "org.freedesktop.FileManager1.ShowItems",
                                    "['" + uri + "']", ""};
  if (auto dbus_send = find_program("dbus-send"))
    return std::vector<std::string>{*dbus_send,
                                    "--session",
                                    "--print-reply",
                                    "--dest=org.freedesktop.FileManager1",
                                    "--type=method_call",
                                    "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1.ShowItems",
                                    "array:string:" + uri,
                                    "string:"};
  return std::nullopt;
}

std::string containing_folder(const std::string& path) {
  return path_text_of(filesystem_path(path).parent_path());
}

// Asks the file manager on a background thread, so that the request never
// waits for it to start; only when it does not answer is the folder opened.
void ask_file_manager(std::vector<std::string> call, std::optional<std::string> opener, std::string folder) {
  BackgroundTask::start([call = std::move(call), opener = std::move(opener), folder = std::move(folder)] {
    bool shown = false;
    try {
      ProcessOutput output = run_process(call, FILE_MANAGER_TIME_LIMIT);
      shown = !output.timed_out && output.exit_code == 0;
    } catch (const Failure&) {
    }
    if (shown || !opener) return;
    start_detached({*opener, folder});
  });
}

}  // namespace

void reveal_in_file_manager(const std::string& path) {
  require_desktop_session("show the file in a file manager");
  std::optional<std::string> opener = find_program("xdg-open");
  if (session_bus_available()) {
    if (auto call = show_items_call(path)) return ask_file_manager(std::move(*call), opener, containing_folder(path));
  }
  if (!opener)
    throw ServiceFailure("Kestrin cannot show files here: neither gdbus, dbus-send nor xdg-open is installed.");
  start_detached({*opener, containing_folder(path)});
}

void open_with_default_application(const std::string& path) {
  require_desktop_session("open the file in an application");
  std::optional<std::string> opener = find_program("xdg-open");
  if (!opener) throw ServiceFailure("Kestrin cannot open files here: xdg-open is not installed.");
  start_detached({*opener, path});
}

}  // namespace kestrin::platform
