#pragma once
// The body of GET /api/health.
#include "core/json.hpp"
#include "local_ai/client.hpp"

namespace kestrin::local_ai {

// {"app": "Kestrin", "ai": <health result>, "ffmpeg": ffmpeg_installed}. The
// caller tells whether the FFmpeg tool exists in the workspace. Fails like
// health() does (InvalidInput when the server's reply is not JSON).
Json health_route_body(const Client& client, bool ffmpeg_installed);

}  // namespace kestrin::local_ai
