#pragma once
#include "app/http/route_table.hpp"
#include "catalog/catalogue.hpp"

namespace kestrin::app::routes {

// POST /api/backup: copies the database and answers {"path": <the copy>}.
http::Handler backup_route(catalog::Catalogue& catalogue);

}  // namespace kestrin::app::routes
