#pragma once
// The route index: paths are matched in a fixed order and the first match
// answers. A route answers through the exchange; a POST route that writes no
// answer of its own gets the ok response.
#include <string>

#include "app/exchange.hpp"
#include "app/request_target.hpp"
#include "core/json.hpp"

namespace kestrin::app {

class Server;

// False when no GET route matches the path.
bool dispatch_get(Server& server, Exchange& exchange, const RequestTarget& target);
// False when no POST route matches the path.
bool dispatch_post(Server& server, Exchange& exchange, const std::string& path, const Json& body);

}  // namespace kestrin::app
