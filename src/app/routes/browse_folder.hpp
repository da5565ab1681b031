#pragma once
#include <functional>
#include <optional>
#include <string>

#include "app/http/route_table.hpp"
#include "core/json.hpp"

namespace kestrin::app::routes {

// Shows the folder picker for an `initial` value and returns the chosen
// path, or nothing on cancel.
using ChooseFolder = std::function<std::optional<std::string>(const Json& initial)>;

// POST /api/browse-folder: {"path": <chosen>, "cancelled": false}, or
// {"path": null, "cancelled": true}, once the dialog has closed. A missing
// `initial` member means "".
http::Handler browse_folder_route(ChooseFolder choose);

}  // namespace kestrin::app::routes
