/*
 * Reports the offline clips and removes those of chosen locations. The removal reads the whole
 * list before it calls the catalogue, so one bad entry refuses the request with nothing removed.
 */
#include "app/routes/offline.hpp"

#include "core/errors.hpp"

namespace kestrin::app::routes {

http::Handler offline_clips_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) { call.exchange.json_response(catalogue.offline_clips()); };
}

http::Handler remove_offline_clips_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    const Json locations = call.body.value("locations", Json());
    // A missing member is null and fails here; an empty array passes and reaches the catalogue.
    if (!locations.is_array()) throw InvalidInput("Choose the locations to clean up.");
    std::vector<std::string> chosen;
    for (const auto& location : locations) {
      if (!location.is_string()) throw InvalidInput("Choose the locations to clean up.");
      chosen.push_back(location.get<std::string>());
    }
    call.exchange.json_response(catalogue.remove_offline_clips(chosen));
  };
}

}  // namespace kestrin::app::routes
