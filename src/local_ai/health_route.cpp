/*
 * Joins the client's health result and the caller's FFmpeg flag in one JSON object.
 */
#include "local_ai/health_route.hpp"

namespace kestrin::local_ai {

Json health_route_body(const Client& client, bool ffmpeg_installed) {
  return Json{{"app", "Kestrin"}, {"ai", client.health()}, {"ffmpeg", ffmpeg_installed}};
}

}  // namespace kestrin::local_ai
