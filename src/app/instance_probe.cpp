/*
 * Talks over the loopback address to an instance that may already hold the port. The probe sorts
 * the answer into three outcomes: nothing, a token, or a ServiceFailure for a successful answer
 * that is not a JSON object. The token it returns is what the quit request carries in its header.
 */
#include "app/instance_probe.hpp"


#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/json_member.hpp"
#include "net/http_reading.hpp"

namespace kestrin::app {
namespace {

std::string base_url(int port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace

std::optional<std::string> probe_running_instance(int port) {
  net::Request request;
  request.url = base_url(port) + "/api/state";
  request.timeout = std::chrono::seconds(3);
  net::Response response;
  try {
    response = net::fetch(request);
  } catch (const IoFailure&) {
    return std::nullopt;  // nothing serves there
  }
  if (!net::is_success_status(response.status)) return std::nullopt;
  Json state;
  try {
    state = parse_json(response.body);
  } catch (const InvalidInput& error) {
    throw ServiceFailure("The service on port " + std::to_string(port) + " answered with text that is not JSON: " +
                             error.what());
  }
  // Checked before the lookups below, which need an object.
  if (!state.is_object())
    throw ServiceFailure("The service on port " + std::to_string(port) + " answered with JSON that is not an object.");
  // A missing "app" reads as null, which differs from the name, so it counts as another
  // application.
  if (state.value("app", Json()) != "Kestrin") return std::nullopt;
  const Json* token = json_member(state, "token", JsonType::text);
  // Without a token the result is still a string, so the caller can tell a found instance from
  // nothing found.
  return token ? token->get<std::string>() : std::string();
}

void ask_instance_to_quit(int port, const std::string& token) {
  net::Request request;
  request.url = base_url(port) + "/api/quit";
  request.body = "{}";
  request.headers = {{"Content-Type", "application/json"}, {"X-Kestrin-Token", token}};
  request.timeout = std::chrono::seconds(5);
  // A connection that fails or breaks off is ignored; other exceptions still reach the caller.
  try {
    net::fetch(request);
  } catch (const IoFailure&) {
  }
}

}  // namespace kestrin::app
