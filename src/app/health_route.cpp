/*
 * Answers with a JSON body built from server.local_ai and whether the workspace has FFmpeg
 * installed, asked anew on each call.
 */
#include "app/route_handlers.hpp"
#include "app/server.hpp"
#include "local_ai/health_route.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::app {

void get_health(Server& server, Exchange& exchange) {
  bool ffmpeg = media::ToolPaths::in_workspace(server.settings.locations.workspace).ffmpeg_installed();
  exchange.json_response(local_ai::health_route_body(server.local_ai, ffmpeg));
}

}  // namespace kestrin::app
