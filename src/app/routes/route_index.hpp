#pragma once
// Every route of the service, in the order in which paths are matched.
#include "app/http/route_table.hpp"

namespace kestrin::app {
class Server;
}

namespace kestrin::app::routes {

// The route table of a server: each feature's handlers get the few of the
// server's services they use.
http::RouteTable route_index(Server& server);

}  // namespace kestrin::app::routes
