#pragma once
#include <string>

#include "app/http/route_table.hpp"
#include "local_ai/client.hpp"

namespace kestrin::app::routes {

// GET /api/health: the local AI's readiness and whether FFmpeg is installed
// (its marker file exists).
http::Handler health_route(const local_ai::Client& local_ai, std::string ffmpeg_marker);

}  // namespace kestrin::app::routes
