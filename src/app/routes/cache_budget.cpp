/*
 * Passes the body's `gb` to the catalogue as it came, null when missing.
 */
#include "app/routes/cache_budget.hpp"

namespace kestrin::app::routes {

http::Handler cache_budget_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) { catalogue.set_preview_budget(call.body.value("gb", Json())); };
}

}  // namespace kestrin::app::routes
