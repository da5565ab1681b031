#include "app/routes/clips.hpp"

#include "app/routes/clip_list_parameters.hpp"

namespace kestrin::app::routes {

http::Handler clips_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    call.exchange.json_response(catalogue.browse(clip_list_request(call.target)));
  };
}

http::Handler clip_details_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    call.exchange.json_response(catalog::Catalogue::public_view(catalogue.clip(call.parameters["clip_id"])));
  };
}

http::Handler codecs_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) { call.exchange.json_response(catalogue.codecs()); };
}

}  // namespace kestrin::app::routes
