/*
 * Tests for the FFmpeg marker on each request, so an installation finished while the server runs
 * shows without a restart. `local_ai` must outlive the handler.
 */
#include "app/routes/health.hpp"

#include "local_ai/health_route.hpp"
#include "provisioning/runtime_layout.hpp"

namespace kestrin::app::routes {

http::Handler health_route(const local_ai::Client& local_ai, std::string ffmpeg_marker) {
  return [&local_ai, ffmpeg_marker = std::move(ffmpeg_marker)](http::RouteCall& call) {
    call.exchange.json_response(local_ai::health_route_body(local_ai, provisioning::marker_present(ffmpeg_marker)));
  };
}

}  // namespace kestrin::app::routes
