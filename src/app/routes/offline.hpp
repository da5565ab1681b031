#pragma once
#include "app/http/route_table.hpp"
#include "catalog/catalogue.hpp"

namespace kestrin::app::routes {

// GET /api/offline: {"total": n, "locations": [{"location", "count"}, ...]},
// the offline clips by location.
http::Handler offline_clips_route(catalog::Catalogue& catalogue);

// POST /api/offline/remove with {"locations": [texts]}: backs the catalogue up,
// then removes the offline clips of those locations from it, and answers
// {"removed": n, "backup": <the copy's path>}. 400 "Choose the locations to
// clean up." for a body without a list of texts.
http::Handler remove_offline_clips_route(catalog::Catalogue& catalogue);

}  // namespace kestrin::app::routes
