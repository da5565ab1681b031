/*
 * Each handler here reads what it needs from the call, asks the catalogue and writes the result as
 * the JSON answer. They hold the catalogue by reference, so it must outlive them.
 */
#include "app/routes/clips.hpp"

#include "app/routes/clip_list_parameters.hpp"

namespace kestrin::app::routes {

http::Handler clips_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    // browse_text already returns text, so it is sent as it is; a list parameter that cannot be
    // read throws before the catalogue is asked.
    call.exchange.json_text_response(catalogue.browse_text(clip_list_request(call.target)));
  };
}

http::Handler similar_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    const ListPage page = clip_list_page(call.target);
    call.exchange.json_response(catalogue.similar(call.parameters["clip_id"], page.offset, page.page_size));
  };
}

http::Handler duplicates_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    call.exchange.json_response(catalogue.duplicates(text_parameter(call.target, "location")));
  };
}

http::Handler clip_details_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    // The record leaves through public_view, not as the catalogue returned it.
    call.exchange.json_response(catalog::Catalogue::public_view(catalogue.clip(call.parameters["clip_id"])));
  };
}

http::Handler codecs_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) { call.exchange.json_response(catalogue.codecs()); };
}

}  // namespace kestrin::app::routes
