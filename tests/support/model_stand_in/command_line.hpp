#pragma once
#include <string>
#include <vector>

#include "settings.hpp"

namespace kestrin::stand_in {

struct Options {
  int port = 11435;  // 0 picks a free port, reported on standard output
  std::string log_file;  // empty: no request log
  Settings settings;
  bool help = false;
};

inline constexpr const char* USAGE =
    "usage: model_stand_in [--port N] [--models a,b] [--fail MODE] [--fail-scope /api/x,/api/y]\n"
    "                      [--delay-ms N] [--pull-delay-ms N] [--log FILE]\n"
    "       model_stand_in serve [options]   (as the model server is started: the port of OLLAMA_HOST)\n";

// Fails with std::invalid_argument naming the fault.
Options parse_command_line(const std::vector<std::string>& arguments);

}  // namespace kestrin::stand_in
