#pragma once
#include <functional>
#include <string>

#include "app/http/route_table.hpp"
#include "catalog/catalogue.hpp"
#include "core/json.hpp"

namespace kestrin::app::routes {

// What the state route reports besides the catalogue summary.
struct StateSources {
  catalog::Catalogue& catalogue;
  std::string workspace;
  std::string token;
  std::function<bool()> closing;
  std::function<Json()> setup_state;  // a whole copy of the setup state
};

// GET /api/state: the catalogue summary, then the service's own members.
http::Handler state_route(StateSources sources);

}  // namespace kestrin::app::routes
