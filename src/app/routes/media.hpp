#pragma once
#include "app/http/route_table.hpp"
#include "app/preview_registry.hpp"
#include "catalog/catalogue.hpp"

namespace kestrin::app::routes {

// The path parameter `name` of the media route: the five frames and the
// preview, nothing else.
inline constexpr const char* MEDIA_NAME_PATTERN =
    "{name:frame-0.jpg|frame-1.jpg|frame-2.jpg|frame-3.jpg|frame-4.jpg|preview.mp4}";

// GET /media/<clip id>/<name>: that file of the clip's cache folder, with
// byte ranges. Serving a preview leaves its age alone.
http::Handler media_route(catalog::Catalogue& catalogue);

// GET /api/preview/<clip id>: `ready`, `working`, `error` of the clip's preview.
http::Handler preview_status_route(catalog::Catalogue& catalogue, PreviewRegistry& previews);

}  // namespace kestrin::app::routes
