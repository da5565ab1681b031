#pragma once
#include "core/errors.hpp"
#include <string>
#include <vector>

namespace kestrin::app {

struct Flags {
  bool desktop = false;    // probe and open the window, also in development mode
  bool quit = false;       // ask the serving instance to quit, then exit
  bool no_window = false;  // never open a browser window
  bool help = false;
};

// An argument that is not a flag; the program prints the usage and exits 2.
class UsageError : public InvalidInput {
 public:
  using InvalidInput::InvalidInput;
};

// Flags may be shortened to any prefix that names only one of them (--q for
// --quit); -h and --help ask for the usage.
Flags parse_flags(const std::vector<std::string>& arguments);

std::string usage_text();

}  // namespace kestrin::app
