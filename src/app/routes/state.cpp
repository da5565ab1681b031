/*
 * Builds a fresh JSON answer for each request: the catalogue's summary, extended with fixed values
 * from the sources and with the closing flag and setup state read through their callbacks.
 */
#include "app/routes/state.hpp"

#include "app/settings.hpp"
#include "media/scan_rules.hpp"
#include "paths/paths.hpp"

namespace kestrin::app::routes {

http::Handler state_route(StateSources sources) {
  return [sources = std::move(sources)](http::RouteCall& call) {
    Json state = sources.catalogue.state();
    // What the summary has beyond its first six members follows the state's
    // own members.
    Json added = Json::object();
    // A summary without `offline` still gives the member, as null: operator[] creates the missing
    // key before it is moved and erased.
    for (const char* member : {"offline"}) {
      added[member] = std::move(state[member]);
      state.erase(member);
    }
    state["app"] = "Kestrin";
    state["version"] = paths::VERSION;
    state["workspace"] = sources.workspace;
    state["closing"] = sources.closing();
    state["setup"] = sources.setup_state();
    state["token"] = sources.token;
    state["default_root"] = default_root();
    state["exclusions"] = media::default_exclusions();
    for (const auto& [member, value] : added.items()) state[member] = value;
    call.exchange.json_response(state);
  };
}

}  // namespace kestrin::app::routes
