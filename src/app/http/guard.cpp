#include "app/http/guard.hpp"

#include "core/hash.hpp"

namespace kestrin::app::http {

std::optional<std::string> guard_refusal(const HttpRequest& request, int port, const std::string& token,
                                         bool check_token) {
  const std::string numeric = "127.0.0.1:" + std::to_string(port);
  const std::string named = "localhost:" + std::to_string(port);
  // Exact comparison: a page served under another name or port (DNS
  // rebinding, another local service) must not pass.
  auto host = request.header("Host");
  if (!host || (*host != numeric && *host != named)) return "Invalid local host";
  auto origin = request.header("Origin");
  if (origin && !origin->empty() && *origin != "http://" + numeric && *origin != "http://" + named)
    return "Cross-origin access is not allowed";
  if (check_token && !constant_time_equals(request.header("X-Kestrin-Token").value_or(""), token))
    return "Refresh Kestrin before trying again";
  return std::nullopt;
}

}  // namespace kestrin::app::http
