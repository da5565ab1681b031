/*
 * Parses route patterns into segments when they are added and compares request paths with them
 * segment by segment. add stores the parsed route; match cuts the path with the same split as the
 * patterns, tries the routes of the method in turn and gathers parameter values on the way. A
 * faulty pattern or an undeclared parameter name raises logic_error, while a path that fits no
 * route gives an empty result.
 */
#include "app/http/route_table.hpp"

#include <algorithm>
#include <stdexcept>

namespace kestrin::app::http {
namespace {

constexpr size_t CLIP_ID_LENGTH = 20;

// Keeps empty parts: "" gives one empty part, and "clips/" gives "clips" and "". So the pattern
// "/" matches the path "/", and a trailing slash makes a different path. The parts are views, so
// the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

bool is_clip_id(std::string_view text) {
  return text.size() == CLIP_ID_LENGTH && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

const std::string& PathParameters::operator[](std::string_view name) const {
  for (const auto& [key, value] : values_)
    if (key == name) return value;
  throw std::logic_error("the route declares no parameter " + std::string(name));
}

std::vector<RouteTable::Segment> RouteTable::parse_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') throw std::logic_error("a route pattern begins with /");
  std::vector<Segment> segments;
  for (std::string_view part : split(pattern.substr(1), '/')) {
    Segment segment;
    if (part.size() >= 2 && part.front() == '{' && part.back() == '}') {
      std::string_view inner = part.substr(1, part.size() - 2);
      size_t colon = inner.find(':');
      segment.text = std::string(inner.substr(0, colon));
      if (colon == std::string_view::npos) {
        // Without a colon the braces may hold only clip_id, so a misspelt name fails when the
        // route is added and not at a request.
        if (segment.text != "clip_id") throw std::logic_error("unknown parameter type in " + std::string(pattern));
        segment.kind = Segment::Kind::clip_id;
      } else {
        segment.kind = Segment::Kind::one_of;
        // "{size:s|m}" gives the parameter name "size" and the choices "s" and "m".
        for (std::string_view choice : split(inner.substr(colon + 1), '|')) segment.choices.emplace_back(choice);
      }
    } else {
      segment.text = std::string(part);
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

RouteTable& RouteTable::add(Method method, std::string_view pattern, Handler handler) {
  routes_.push_back(Route{method, parse_pattern(pattern), std::move(handler)});
  return *this;
}

// Can leave parameters partly filled when it returns false, so match hands each route a fresh set.
bool RouteTable::matches(const Route& route, const std::vector<std::string_view>& parts,
                         PathParameters& parameters) {
  if (route.segments.size() != parts.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Segment& segment = route.segments[i];
    switch (segment.kind) {
      case Segment::Kind::literal:
        if (parts[i] != segment.text) return false;
        break;
      case Segment::Kind::clip_id:
        if (!is_clip_id(parts[i])) return false;
        parameters.set(segment.text, std::string(parts[i]));
        break;
      case Segment::Kind::one_of:
        if (std::find(segment.choices.begin(), segment.choices.end(), parts[i]) == segment.choices.end())
          return false;
        parameters.set(segment.text, std::string(parts[i]));
        break;
    }
  }
  return true;
}

std::optional<RouteTable::Match> RouteTable::match(Method method, std::string_view path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  auto parts = split(path.substr(1), '/');
  for (const Route& route : routes_) {
    if (route.method != method) continue;
    PathParameters parameters;
    // The handler pointer leads into routes_, and a later add may move the routes, so a Match must
    // not be kept across an add.
    if (matches(route, parts, parameters)) return Match{&route.handler, std::move(parameters)};
  }
  return std::nullopt;
}

}  // namespace kestrin::app::http
