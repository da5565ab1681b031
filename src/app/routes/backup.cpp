/*
 * Builds the handler that runs the backup within the request and answers its path.
 */
#include "app/routes/backup.hpp"

namespace kestrin::app::routes {

// The handler holds only a reference, so the catalogue must outlive it.
http::Handler backup_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) { call.exchange.json_response(Json{{"path", catalogue.backup()}}); };
}

}  // namespace kestrin::app::routes
