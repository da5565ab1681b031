/*
 * Builds a handler that passes the body's starting folder to the chooser and answers once the
 * chooser returns.
 */
#include "app/routes/browse_folder.hpp"

#include "core/json_member.hpp"

namespace kestrin::app::routes {

http::Handler browse_folder_route(ChooseFolder choose) {
  return [choose = std::move(choose)](http::RouteCall& call) {
    const Json* given = json_member(call.body, "initial");
    // The chooser receives the member as raw JSON, or an empty text when json_member finds none.
    const Json initial = given ? *given : Json("");
    std::optional<std::string> chosen = choose(initial);
    if (chosen) call.exchange.json_response(Json{{"path", *chosen}, {"cancelled", false}});
    else call.exchange.json_response(Json{{"path", nullptr}, {"cancelled", true}});
  };
}

}  // namespace kestrin::app::routes
