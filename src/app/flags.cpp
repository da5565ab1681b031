/*
 * Turns command-line arguments into flags through a table that pairs each long name with the
 * member it sets; a new flag needs an entry there and a line in the usage text. Arguments are
 * handled in order, and the first unknown or ambiguous one throws, so no partly filled result is
 * returned.
 */
#include "app/flags.hpp"

#include <array>
#include <utility>

namespace kestrin::app {

Flags parse_flags(const std::vector<std::string>& arguments) {
  Flags flags;
  const std::array<std::pair<std::string, bool Flags::*>, 4> known{{
      {"--desktop", &Flags::desktop},
      {"--quit", &Flags::quit},
      {"--no-window", &Flags::no_window},
      {"--help", &Flags::help},
  }};
  for (const std::string& argument : arguments) {
    if (argument == "-h") {
      flags.help = true;
      continue;
    }
    bool Flags::*match = nullptr;
    int matches = 0;
    // Something must follow the two dashes, since "--" alone is a prefix of every name in the
    // table.
    if (argument.size() > 2 && argument.rfind("--", 0) == 0) {
      for (const auto& [name, member] : known) {
        if (name == argument) {  // an exact name wins over being a prefix of another
          match = member;
          matches = 1;
          break;
        }
        // True when the name begins with the argument: "--no" gives no_window, while "--quit=1"
        // matches nothing.
        if (name.rfind(argument, 0) == 0) {
          match = member;
          ++matches;
        }
      }
    }
    if (matches == 0) throw UsageError("unrecognised argument: " + argument);
    if (matches > 1) throw UsageError("ambiguous option: " + argument);
    flags.*match = true;
  }
  return flags;
}

std::string usage_text() {
  return "usage: kestrin [-h] [--desktop] [--quit] [--no-window]\n"
         "\n"
         "Catalogue stock footage and search it from a local web interface.\n"
         "\n"
         "options:\n"
         "  -h, --help   show this help message and exit\n"
         "  --desktop    look for a running instance and open the window, also in development mode\n"
         "  --quit       ask the instance serving on the port to quit, then exit\n"
         "  --no-window  never open a browser window\n";
}

}  // namespace kestrin::app
