/*
 * Answers with the catalogue's state plus the server's own members, which replace any of the same
 * name.
 */
#include "app/app_constants.hpp"
#include "app/route_handlers.hpp"
#include "app/server.hpp"
#include "media/scan_rules.hpp"
#include "paths/paths.hpp"

namespace kestrin::app {

void get_state(Server& server, Exchange& exchange) {
  Json state = server.catalogue.state();
  state["app"] = "Kestrin";
  state["version"] = paths::VERSION;
  state["workspace"] = server.settings.locations.workspace;
  state["closing"] = server.closing();
  // Copied under the setup lock, so a running job cannot change it halfway through.
  state["setup"] = server.setup.state_copy();
  state["token"] = server.token;
  state["default_root"] = DEFAULT_ROOT;
  state["exclusions"] = media::default_exclusions();
  exchange.json_response(state);
}

}  // namespace kestrin::app
