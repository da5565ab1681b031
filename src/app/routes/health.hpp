#pragma once
#include "app/http/route_table.hpp"
#include "local_ai/client.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::app::routes {

// GET /api/health: the local AI's readiness and whether FFmpeg is installed.
http::Handler health_route(const local_ai::Client& local_ai, media::ToolPaths tools);

}  // namespace kestrin::app::routes
