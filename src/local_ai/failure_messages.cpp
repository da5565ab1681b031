#include "local_ai/failure_messages.hpp"

#include "core/text.hpp"
#include "platform/conventions.hpp"

namespace kestrin::local_ai {

std::string unavailable_message() {
  return std::string("Local AI is unavailable. Run ") + platform::setup_command() + " or restart Kestrin.";
}

std::string error_status_message(long status, std::string_view body) {
  return "Local AI returned " + std::to_string(status) + ": " +
         first_code_points(to_valid_utf8(body), ERROR_BODY_LIMIT);
}

}  // namespace kestrin::local_ai
