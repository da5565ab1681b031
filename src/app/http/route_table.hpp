#pragma once
// The route index: each method's routes are matched in the order they were
// added and the first match answers. Paths are compared as sent (not
// percent-decoded) and must match a pattern whole.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/http/exchange.hpp"
#include "app/http/request_target.hpp"
#include "core/json.hpp"

namespace kestrin::app::http {

enum class Method { get, post };

// The values a matched path gave its parameters, by name.
class PathParameters {
 public:
  void set(std::string name, std::string value) { values_.emplace_back(std::move(name), std::move(value)); }
  // The value of a parameter the route's pattern declares.
  const std::string& operator[](std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// What a route handler is given. A GET handler writes its answer through the
// exchange; a POST handler that writes none gets the ok response. Handlers
// raise failures instead of answering them: the dispatch maps every kind to
// its status.
struct RouteCall {
  Exchange& exchange;
  const RequestTarget& target;
  const PathParameters& parameters;
  const Json& body;  // a POST's JSON object; {} for a GET
};

using Handler = std::function<void(RouteCall& call)>;

class RouteTable {
 public:
  // A pattern is "/" followed by segments separated by "/": a literal text,
  // "{clip_id}" for exactly 20 characters of 0-9 and a-f (lower case only),
  // or "{name:one|two}" for one of the listed texts.
  RouteTable& add(Method method, std::string_view pattern, Handler handler);

  struct Match {
    const Handler* handler;
    PathParameters parameters;
  };
  std::optional<Match> match(Method method, std::string_view path) const;

 private:
  struct Segment {
    enum class Kind { literal, clip_id, one_of };
    Kind kind = Kind::literal;
    std::string text;  // the literal, or the parameter's name
    std::vector<std::string> choices;
  };
  struct Route {
    Method method;
    std::vector<Segment> segments;
    Handler handler;
  };
  static std::vector<Segment> parse_pattern(std::string_view pattern);
  static bool matches(const Route& route, const std::vector<std::string_view>& parts, PathParameters& parameters);

  std::vector<Route> routes_;
};

// Whether a text is a clip id as the clip routes accept it.
bool is_clip_id(std::string_view text);

}  // namespace kestrin::app::http
