#include "app/routes/clips.hpp"

#include "core/errors.hpp"
#include "core/text.hpp"
#include "core/whole_number.hpp"

namespace kestrin::app::routes {
namespace {

constexpr size_t QUERY_LIMIT = 500;  // code points of q that count
constexpr size_t QUOTED_LIMIT = 40;  // code points of a bad value shown back
constexpr std::int64_t DEFAULT_PAGE_SIZE = 60;

// A parameter's value; empty text when it is absent or empty.
std::string parameter(const http::RequestTarget& target, const std::string& name) {
  auto found = target.query.find(name);
  return found == target.query.end() ? std::string() : found->second;
}

std::int64_t whole_number_parameter(const http::RequestTarget& target, const std::string& name,
                                    std::int64_t fallback) {
  std::string text = parameter(target, name);
  if (text.empty()) return fallback;
  if (auto number = read_whole_number(text)) return *number;
  std::string shown = first_code_points(text, QUOTED_LIMIT);
  if (shown.size() < text.size()) shown += "...";
  throw InvalidInput(name + " must be a whole number, not '" + shown + "'.");
}

}  // namespace

http::Handler clips_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    const http::RequestTarget& target = call.target;
    catalog::BrowseRequest request;
    request.query = first_code_points(parameter(target, "q"), QUERY_LIMIT);
    request.location = parameter(target, "location");
    request.kind = parameter(target, "kind");
    request.status = parameter(target, "status");
    request.favourite = parameter(target, "favourite") == "1";
    request.offset = whole_number_parameter(target, "offset", 0);
    request.page_size = whole_number_parameter(target, "page_size", DEFAULT_PAGE_SIZE);
    call.exchange.json_response(catalogue.browse(request));
  };
}

http::Handler clip_details_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    call.exchange.json_response(catalog::Catalogue::public_view(catalogue.clip(call.parameters["clip_id"])));
  };
}

}  // namespace kestrin::app::routes
