#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "app/start_sequence.hpp"
#include "paths/paths.hpp"
#include "platform/environment.hpp"
#include "platform/memory.hpp"
#include "platform/process_signals.hpp"

int main(int argc, char** argv) {
  using namespace kestrin;
  platform::bound_allocator_heaps();
  platform::prepare_process_signals();
  paths::Locations locations;
  int port = 0;
  // Settings that cannot be read end the program before it starts: no log
  // files, no notice, just the trace.
  try {
    locations = paths::resolve_locations(paths::current_surroundings());
    port = app::port_from_setting(platform::environment_variable("KESTRIN_PORT"));
  } catch (const std::exception& error) {
    app::write_error_trace("Kestrin could not load its settings.", error);
    return 1;
  }
  std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  int status = app::run_start_sequence(locations, port, arguments);
  std::fflush(nullptr);
  std::_Exit(status);
}
