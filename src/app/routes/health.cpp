#include "app/routes/health.hpp"

#include "local_ai/health_route.hpp"

namespace kestrin::app::routes {

http::Handler health_route(const local_ai::Client& local_ai, media::ToolPaths tools) {
  return [&local_ai, tools = std::move(tools)](http::RouteCall& call) {
    call.exchange.json_response(local_ai::health_route_body(local_ai, tools.ffmpeg_installed()));
  };
}

}  // namespace kestrin::app::routes
