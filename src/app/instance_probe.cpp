#include "app/instance_probe.hpp"

#include <stdexcept>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "local_ai/http_exchange.hpp"

namespace kestrin::app {
namespace {

std::string base_url(int port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace

std::optional<std::string> probe_running_instance(int port) {
  local_ai::HttpRequest request;
  request.url = base_url(port) + "/api/state";
  request.json_content_type = false;
  request.timeout = std::chrono::seconds(3);
  local_ai::HttpResponse response;
  try {
    response = local_ai::http_exchange(request);
  } catch (const IoFailure&) {
    return std::nullopt;  // nothing serves there
  }
  if (!local_ai::is_success_status(response.status)) return std::nullopt;
  Json state;
  try {
    state = parse_json(response.body);
  } catch (const InvalidInput& error) {
    throw std::runtime_error("The service on port " + std::to_string(port) + " answered with text that is not JSON: " +
                             error.what());
  }
  if (!state.is_object())
    throw std::runtime_error("The service on port " + std::to_string(port) + " answered with JSON that is not an object.");
  if (state.value("app", Json()) != "Kestrin") return std::nullopt;
  auto token = state.find("token");
  return token != state.end() && token->is_string() ? token->get<std::string>() : std::string();
}

void ask_instance_to_quit(int port, const std::string& token) {
  local_ai::HttpRequest request;
  request.url = base_url(port) + "/api/quit";
  request.body = "{}";
  request.headers = {{"X-Kestrin-Token", token}};
  request.timeout = std::chrono::seconds(5);
  try {
    local_ai::http_exchange(request);
  } catch (const IoFailure&) {
  }
}

}  // namespace kestrin::app
