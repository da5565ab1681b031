/*
 * Runs the catalogue's backup and answers with its result under "path"; the JSON argument is
 * ignored.
 */
#include "app/route_handlers.hpp"
#include "app/server.hpp"

namespace kestrin::app {

void post_backup(Server& server, Exchange& exchange, const Json&) {
  exchange.json_response(Json{{"path", server.catalogue.backup()}});
}

}  // namespace kestrin::app
