#include "app/routes/clips.hpp"

#include "app/routes/offline.hpp"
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

// The start of a value as a message can show it: control characters (a NUL
// would end the message early) become U+FFFD.
std::string shown_value(const std::string& value) {
  std::string shown;
  size_t count = 0;
  for_each_code_point(value, [&](char32_t code_point) {
    if (count++ < QUOTED_LIMIT) append_utf8(shown, code_point < 0x20 || code_point == 0x7F ? 0xFFFD : code_point);
  });
  if (count > QUOTED_LIMIT) shown += "...";
  return shown;
}

std::int64_t whole_number_parameter(const http::RequestTarget& target, const std::string& name, std::int64_t fallback) {
  std::string text = parameter(target, name);
  if (text.empty()) return fallback;
  if (auto number = read_whole_number(text)) return *number;
  throw InvalidInput(name + " must be a whole number, not '" + shown_value(text) + "'.");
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
    request.offline = offline_clips_parameter(parameter(target, "offline"));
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
