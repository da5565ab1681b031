#pragma once
#include "app/http/route_table.hpp"
#include "catalog/catalogue.hpp"

namespace kestrin::app::routes {

// GET /api/clips: browse or search the catalogue with the query parameters
// of clip_list_request.
http::Handler clips_route(catalog::Catalogue& catalogue);

// GET /api/clips/<clip id>: the public view of one clip.
http::Handler clip_details_route(catalog::Catalogue& catalogue);

// GET /api/codecs: the codecs of the catalogue's clips with their counts.
http::Handler codecs_route(catalog::Catalogue& catalogue);

}  // namespace kestrin::app::routes
