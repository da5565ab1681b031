#include "app/http/guard.hpp"

#include "core/hash.hpp"

namespace kestrin::app::http {

std::optional<std::string> guard_refusal(const HttpRequest& request, int port, const std::string& token,
                                         bool check_token) {
  const std::string numeric = "127.0.0.1:" + std::to_string(port);
  const std::string named = "localhost:" + std::to_string(port);
  // Exact comparison: a page served under another name or port (DNS
  // rebinding, another local service) must not pass.
  // A header given twice fails its check whatever the values: which of them
  // counts would otherwise depend on who reads the request.
  auto host = request.header("Host");
  if (!host || request.header_count("Host") > 1 || (*host != numeric && *host != named)) return "Invalid local host";
  auto origin = request.header("Origin");
  if (request.header_count("Origin") > 1 ||
      (origin && !origin->empty() && *origin != "http://" + numeric && *origin != "http://" + named))
    return "Cross-origin access is not allowed";
  if (check_token && (request.header_count("X-Kestrin-Token") > 1 ||
                      !constant_time_equals(request.header("X-Kestrin-Token").value_or(""), token)))
    return "Refresh Kestrin before trying again";
  return std::nullopt;
}

}  // namespace kestrin::app::http
