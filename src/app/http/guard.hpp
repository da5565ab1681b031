#pragma once
#include <optional>
#include <string>

#include "app/http/request.hpp"

namespace kestrin::app::http {

// The request guard: only this machine's own pages may talk to the service.
// Returns the 403 message of the first check that fails, or nothing.
// The token is checked for POST requests only.
std::optional<std::string> guard_refusal(const HttpRequest& request, int port, const std::string& token,
                                         bool check_token);

}  // namespace kestrin::app::http
