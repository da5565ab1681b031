/*
 * Builds the model server's address from the fixed host and a port, which comes from the
 * environment or else the default. The rule itself takes the setting as an argument, so it also
 * works without the environment.
 */
#include "local_ai/model_server.hpp"

#include "core/errors.hpp"
#include "core/whole_number.hpp"
#include "platform/environment.hpp"

namespace kestrin::local_ai {

std::string model_server_address_for(const std::optional<std::string>& port_setting) {
  int port = DEFAULT_MODEL_PORT;
  if (port_setting) {
    auto value = read_whole_number(*port_setting, WholeNumberForm{.sign = false, .surrounding_space = false});
    // The range is checked before the cast to int, so "0" and "65536" are both refused.
    if (!value || *value < 1 || *value > 65535)
      throw InvalidInput(std::string(MODEL_PORT_VARIABLE) + " must be a port number from 1 to 65535.");
    port = static_cast<int>(*value);
  }
  return std::string(MODEL_SERVER_HOST) + ":" + std::to_string(port);
}

std::string model_server_address() {
  return model_server_address_for(platform::environment_variable(MODEL_PORT_VARIABLE));
}

std::string model_server_url(std::string_view address) { return "http://" + std::string(address); }

}  // namespace kestrin::local_ai
