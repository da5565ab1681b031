#include "app/routes/quit.hpp"

namespace kestrin::app::routes {

// The answer goes out before the quit sequence starts, so that it cannot be
// cut off by the end of the process. The body's members are ignored.
http::Handler quit_route(std::function<void()> request_quit) {
  return [request_quit = std::move(request_quit)](http::RouteCall& call) {
    call.exchange.json_response(Json{{"ok", true}});
    request_quit();
  };
}

}  // namespace kestrin::app::routes
