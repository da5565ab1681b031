/*
 * Looks up the clip, then runs the action named in the path with that record.
 */
#include "app/routes/clip_actions.hpp"

#include <stdexcept>

namespace kestrin::app::routes {

// The map moves into the handler; the catalogue is held by reference and must outlive it.
http::Handler clip_actions_route(catalog::Catalogue& catalogue, std::map<std::string, ClipAction> actions) {
  return [&catalogue, actions = std::move(actions)](http::RouteCall& call) {
    const Json clip = catalogue.clip(call.parameters["clip_id"]);
    auto action = actions.find(call.parameters["action"]);
    // The route's pattern lists exactly the actions given here.
    if (action == actions.end()) throw std::logic_error("no clip action " + call.parameters["action"]);
    action->second(call, clip);
  };
}

}  // namespace kestrin::app::routes
