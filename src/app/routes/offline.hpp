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

// The `offline` parameter of GET /api/clips: absent or empty shows every clip,
// "hide" leaves offline clips out, "only" shows them alone; any other value is
// refused with InvalidInput.
catalog::OfflineClips offline_clips_parameter(const std::string& value);

}  // namespace kestrin::app::routes
