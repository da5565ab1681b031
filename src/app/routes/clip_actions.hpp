#pragma once
#include <functional>
#include <map>
#include <string>

#include "app/http/route_table.hpp"
#include "catalog/catalogue.hpp"
#include "core/json.hpp"

namespace kestrin::app::routes {

// One action on a catalogued clip, given the clip record it acts on.
using ClipAction = std::function<void(http::RouteCall& call, const Json& clip)>;

// POST /api/clips/<clip id>/<action>: the clip is looked up first, so an id
// that is not in the catalogue gives 404 "Clip not found" whatever the action
// and its body; then the action named by the path parameter `action` runs.
http::Handler clip_actions_route(catalog::Catalogue& catalogue, std::map<std::string, ClipAction> actions);

}  // namespace kestrin::app::routes
