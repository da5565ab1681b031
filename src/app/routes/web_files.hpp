#pragma once
#include <string>

#include "app/http/route_table.hpp"

namespace kestrin::app::routes {

// GET of the shipped front-end files from `web` in the install folder (path
// text): "/" and "/index.html" serve index.html, and each other file its own
// path.
void add_web_file_routes(http::RouteTable& table, const std::string& assets);

}  // namespace kestrin::app::routes
