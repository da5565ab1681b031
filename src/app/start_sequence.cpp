#include "app/start_sequence.hpp"

#include <cstdio>
#include <filesystem>

#include "app/flags.hpp"
#include "app/instance_probe.hpp"
#include "app/server.hpp"
#include "catalog/catalogue.hpp"
#include "core/errors.hpp"
#include "local_ai/client.hpp"
#include "media/tool_paths.hpp"
#include "platform/browser.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/instance_lock.hpp"
#include "platform/standard_streams.hpp"
#include "platform/start_failure_notice.hpp"
#include "provisioning/installers.hpp"
#include "provisioning/runtime_layout.hpp"

namespace kestrin::app {
namespace fs = std::filesystem;

namespace {

// A first run on a system that has its own FFmpeg needs no set-up for it: the
// workspace links the system's programs as the set-up would. A failure here
// only leaves the tools missing, which a scan then reports.
void link_system_tools(const paths::Locations& locations) {
  try {
    provisioning::RuntimeInstall install;
    install.runtime = provisioning::RuntimeLayout::of_workspace(locations.workspace).runtime;
    provisioning::link_system_ffmpeg_when_missing(install);
  } catch (const Failure& failure) {
    write_error_trace("Could not link the system's FFmpeg tools into the workspace.", failure);
  }
}

int serve(const paths::Locations& locations, int port, const Flags& flags) {
  const bool installed = locations.mode == paths::Mode::installed;
  if (flags.desktop || flags.quit || installed) {
    if (auto token = probe_running_instance(port)) {
      if (flags.quit) ask_instance_to_quit(port, *token);
      else if (!flags.no_window) open_desktop(port);
      return 0;
    }
  }
  if (flags.quit) return 0;

  auto lock = platform::acquire_instance_lock(port);
  link_system_tools(locations);
  auto local_ai = std::make_shared<const local_ai::Client>();
  catalog::Catalogue catalogue(locations.data,
                               {local_ai, media::ToolPaths::in_workspace(locations.workspace)});
  Server server(catalogue, *local_ai, ServiceSettings{port, locations});
  // Without downloads: the job only starts or finds the server and tests
  // readiness.
  if (provisioning::marker_present(provisioning::ollama_marker(locations.workspace))) server.prepare();
  std::printf("Kestrin: http://127.0.0.1:%d\n", server.port());
  std::fflush(stdout);
  if (!flags.no_window && (flags.desktop || installed)) open_desktop(port);
  server.serve();
  server.close();
  lock.reset();
  // Request threads still running are abandoned: end the process here,
  // before the objects they use go away.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

void open_desktop(int port) { platform::open_app_window("http://127.0.0.1:" + std::to_string(port)); }

void write_error_trace(const char* context, const std::exception& error) {
  std::fprintf(stderr, "%s\n%s: %s\n", context, failure_kind(error), error.what());
  std::fflush(stderr);
}

int run_start_sequence(const paths::Locations& locations, int port, const std::vector<std::string>& arguments) {
  const bool installed = locations.mode == paths::Mode::installed;
  const fs::path data = platform::filesystem_path(locations.data);
  const std::string errors_log = platform::path_text_of(data / "server-errors.log");
  try {
    platform::create_folders(locations.data);
    // Installed mode has no console: both streams go to log files.
    if (installed) platform::append_standard_streams_to(platform::path_text_of(data / "server.log"), errors_log);
    Flags flags;
    try {
      flags = parse_flags(arguments);
    } catch (const UsageError& error) {
      std::fprintf(stderr, "%skestrin: error: %s\n", usage_text().c_str(), error.what());
      return 2;
    }
    if (flags.help) {
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    }
    return serve(locations, port, flags);
  } catch (const std::exception& error) {
    write_error_trace("Kestrin could not start.", error);
    if (installed) platform::show_start_failure_notice("Kestrin could not start. See " + errors_log);
    return 1;
  }
}

}  // namespace kestrin::app
