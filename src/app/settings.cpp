#include "app/settings.hpp"

#include <limits>

#include "core/errors.hpp"
#include "core/whole_number.hpp"
#include "platform/conventions.hpp"

namespace kestrin::app {

int port_from_setting(const std::optional<std::string>& setting) {
  if (!setting) return DEFAULT_PORT;
  auto port = read_whole_number(*setting);
  if (!port) throw InvalidInput("KESTRIN_PORT must be a whole number, not '" + *setting + "'.");
  // Far outside the TCP range either way; the service refuses it when it binds.
  if (*port > std::numeric_limits<int>::max() || *port < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(*port);
}

std::string default_root() { return platform::default_scan_root(); }

}  // namespace kestrin::app
