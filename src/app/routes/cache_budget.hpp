#pragma once
#include "app/http/route_table.hpp"
#include "catalog/catalogue.hpp"

namespace kestrin::app::routes {

// POST /api/cache-budget: stores `gb` (a whole number from 1 to 100) as the
// playback cache budget and evicts at once; answers the ok response.
http::Handler cache_budget_route(catalog::Catalogue& catalogue);

}  // namespace kestrin::app::routes
