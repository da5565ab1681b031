#include "app/route_handlers.hpp"
#include "app/server.hpp"

namespace kestrin::app {

// The answer goes out before the quit sequence starts, so that it cannot be
// cut off by the end of the process. The body's members are ignored.
void post_quit(Server& server, Exchange& exchange, const Json&) {
  exchange.json_response(Json{{"ok", true}});
  server.request_quit();
}

}  // namespace kestrin::app
