#include "command_line.hpp"

#include <cstdlib>
#include <stdexcept>

namespace kestrin::stand_in {
namespace {

// Empty items are dropped: "a,,b," gives a and b, and empty text gives no items.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// Signs and spaces are refused. Nine digits at most keep the value within an int, so stoi cannot
// overflow.
int whole_number(const std::string& flag, const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    throw std::invalid_argument(flag + " needs a whole number");
  return std::stoi(text);
}

}  // namespace

Options parse_command_line(const std::vector<std::string>& arguments) {
  Options options;
  Json control = Json::object();
  size_t first = 0;
  // Copied to the model server's place, the stand-in is started as the server
  // is: "serve", with the address in OLLAMA_HOST.
  if (!arguments.empty() && arguments[0] == "serve") {
    first = 1;
    const char* host = std::getenv("OLLAMA_HOST");
    std::string address = host ? host : "";
    options.port = whole_number("OLLAMA_HOST's port", address.substr(address.rfind(':') + 1));
  }
  for (size_t i = first; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    if (flag == "-h" || flag == "--help") {
      options.help = true;
      // Parsing goes on after a help flag, so a later mistake still throws.
      continue;
    }
    // Checked before the flag's name is known, so an unknown flag in last place ends here too.
    if (i + 1 >= arguments.size()) throw std::invalid_argument("unknown argument or missing value: " + flag);
    const std::string& value = arguments[++i];
    if (flag == "--port") {
      options.port = whole_number(flag, value);
      if (options.port > 65535) throw std::invalid_argument("--port needs a port number");
    } else if (flag == "--log") {
      options.log_file = value;
    } else if (flag == "--models") {
      control["models"] = split_list(value);
    } else if (flag == "--fail") {
      control["fail"] = value;
    } else if (flag == "--fail-scope") {
      control["scope"] = split_list(value);
    } else if (flag == "--delay-ms") {
      control["delay_ms"] = whole_number(flag, value);
    } else if (flag == "--pull-delay-ms") {
      control["pull_delay_ms"] = whole_number(flag, value);
    } else {
      throw std::invalid_argument("unknown argument: " + flag);
    }
  }
  apply_control(options.settings, control);
  return options;
}

}  // namespace kestrin::stand_in
