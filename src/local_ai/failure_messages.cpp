/*
 * Words the failures of the model server for the user. For an error status, the server's own
 * explanation is taken from the body, shortened and put after the status number.
 */
#include "local_ai/failure_messages.hpp"

#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/conventions.hpp"

namespace kestrin::local_ai {
namespace {

constexpr long MODEL_NOT_FOUND = 404;

// What the server says went wrong: its JSON error object's text, when the
// body is one.
std::string error_text(std::string_view body) {
  // A parse failure is swallowed here, so a body that is not JSON still reaches the user as plain
  // text.
  try {
    Json parsed = parse_json(body);
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_string())
      return parsed["error"].get<std::string>();
  } catch (const std::exception&) {
  }
  return to_valid_utf8(body);
}

}  // namespace

std::string unavailable_message() {
  return std::string("Local AI is unavailable. Run ") + platform::setup_command() + " or restart Kestrin.";
}

std::string error_status_message(long status, std::string_view body) {
  // The limit applies to the server's text alone, so the setup hint added below is never cut off.
  std::string message =
      "Local AI returned " + std::to_string(status) + ": " + first_code_points(error_text(body), ERROR_BODY_LIMIT);
  if (status == MODEL_NOT_FOUND)
    message += std::string(" Run ") + platform::setup_command() + " to download the local AI models.";
  return message;
}

std::string oversized_reply_message() {
  return "Local AI sent an answer larger than " + std::to_string(REPLY_LIMIT_BYTES / (1024 * 1024)) +
         " MiB, more than any answer needs. Restart the local AI.";
}

}  // namespace kestrin::local_ai
