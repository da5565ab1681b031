/*
 * Checks single fields of a parsed request body against the forms the model server accepts, and
 * words each refusal the way the server does. The functions ending in _problem look up one member,
 * let an absent or null one pass, and return the error text for a wrong type or form, which
 * StandIn::operation sends as a 400 answer. The last two answer yes or no, for StandIn's generate
 * and pull steps. No function changes shared state, so connections can call them at the same time.
 */
#include "request_checks.hpp"

#include <cctype>
#include <string_view>

namespace kestrin::stand_in {
namespace {

// The server's duration syntax: an optional sign, then one or more numbers
// (with an optional fraction) each followed by a unit; "0" alone is allowed.
bool valid_duration(std::string_view text) {
  // One sign at most is taken off, so "-15m" and "-0" pass, while "+" alone is left empty and
  // refused below.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text == "0") return true;
  if (text.empty()) return false;
  static const std::string_view units[] = {"ns", "us", "\u00b5s", "ms", "s", "m", "h"};
  // Each round takes one number and its unit off the front: "1h30m" needs two rounds. A second
  // point ends the number, so "1.2.3s" leaves ".3s", which matches no unit and is refused.
  while (!text.empty()) {
    size_t digits = 0;
    bool fraction = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (std::isdigit(static_cast<unsigned char>(c))) {
        ++digits;
      } else if (c == '.' && !fraction) {
        fraction = true;
      } else {
        break;
      }
    }
    // Refuses a unit without a number ("ms") and a lone point.
    if (digits == 0) return false;
    text.remove_prefix(i);
    bool matched = false;
    // Two-letter units come first, so that "ms" is not read as "m" then "s".
    for (std::string_view unit : units) {
      if (text.substr(0, unit.size()) == unit) {
        text.remove_prefix(unit.size());
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> keep_alive_problem(const Json& body) {
  auto found = body.find("keep_alive");
  if (found == body.end() || found->is_null() || found->is_number()) return std::nullopt;
  if (!found->is_string()) return "invalid duration";
  const std::string& text = found->get_ref<const std::string&>();
  if (!valid_duration(text)) return "time: invalid duration \"" + text + "\"";
  return std::nullopt;
}

std::optional<std::string> stream_problem(const Json& body, const std::string& request_name) {
  auto found = body.find("stream");
  if (found == body.end() || found->is_null() || found->is_boolean()) return std::nullopt;
  return "json: cannot unmarshal " + std::string(found->type_name()) + " into Go struct field " + request_name +
         ".stream of type bool";
}

std::optional<std::string> format_problem(const Json& body) {
  auto found = body.find("format");
  if (found == body.end() || found->is_null() || found->is_object()) return std::nullopt;
  if (found->is_string() && (found->get_ref<const std::string&>().empty() || *found == "json")) return std::nullopt;
  return "invalid format: " + to_json_text(*found) + "; expected \"json\" or a valid JSON Schema object";
}

std::optional<std::string> dimensions_problem(const Json& body) {
  auto found = body.find("dimensions");
  // Only the type is checked: 256.0 is refused as a fraction, while a negative whole number passes
  // and leaves embed at the full dimension.
  if (found == body.end() || found->is_null() || found->is_number_integer()) return std::nullopt;
  return "json: cannot unmarshal " + std::string(found->type_name()) +
         " into Go struct field EmbedRequest.dimensions of type int";
}

bool is_usable_image(const std::string& bytes) {
  static const std::string_view jpeg = "\xFF\xD8\xFF";
  static const std::string_view png = "\x89PNG\r\n\x1A\n";
  std::string_view view(bytes);
  // substr stops at the end of the data, so input shorter than a signature compares unequal.
  // Nothing after the signature is looked at.
  return view.substr(0, jpeg.size()) == jpeg || view.substr(0, png.size()) == png;
}

bool wants_single_answer(const Json& body) {
  auto found = body.find("stream");
  return found != body.end() && found->is_boolean() && !found->get<bool>();
}

}  // namespace kestrin::stand_in
