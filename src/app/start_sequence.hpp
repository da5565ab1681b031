#pragma once
#include <string>
#include <vector>

#include "paths/paths.hpp"

namespace kestrin::app {

// Everything from creating the data folder to the end of serving, inside the
// start-failure guard. Returns the process's exit status.
int run_start_sequence(const paths::Locations& locations, int port, const std::vector<std::string>& arguments);

// Opens the user interface at "http://127.0.0.1:<port>" in an app-mode
// browser window, else the default browser; returns at once.
void open_desktop(int port);

// "<Kind>: <message>" lines for the error output.
void write_error_trace(const char* context, const std::exception& error);

}  // namespace kestrin::app
