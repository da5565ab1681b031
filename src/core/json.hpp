#pragma once
// The program's one JSON value type, writer and reader.
//
// Writing follows the house style of every JSON text the program produces (API
// bodies, database columns, the stored scan job): members in insertion order,
// ", " and ": " as separators, every character outside printable ASCII as a
// \uXXXX escape (surrogate pairs beyond the BMP), and floats in their shortest
// round-trip form with ".0" kept on integral values (5.0, 1e-05, 1e+16).
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrin {

using Json = nlohmann::ordered_json;

struct JsonStyle {
  // 0 writes everything on one line; n > 0 puts each member on its own line,
  // indented by n spaces per level (used for files meant to be read by people).
  int indent = 0;
};

// Arrays and objects may nest at most this deep in a text that is read.
constexpr int JSON_DEPTH_LIMIT = 512;

// An empty object with room for `members` members. The object keeps its
// members in a vector of pairs with a constant key, which growing copies,
// values and all: reserve before adding members to one that holds large
// values.
inline Json json_object_with_room(std::size_t members) {
  Json object = Json::object();
  object.get_ref<Json::object_t&>().reserve(members);
  return object;
}

// Fails with std::domain_error for a NaN or infinite number: JSON has none.
// Values of any depth are written (without recursion).
std::string to_json_text(const Json& value, JsonStyle style = {});
// The same text on one line, appended to `out`.
void append_json_text(std::string& out, const Json& value);
// `text` written as a JSON string (quoted and escaped), appended to `out`.
void append_json_string(std::string& out, std::string_view text);

// Accepts any valid JSON text. Integers stay integers (100 is not 100.0).
// Fails with InvalidInput carrying the reader's description of the fault,
// also for arrays and objects nested deeper than JSON_DEPTH_LIMIT.
Json parse_json(std::string_view text);

}  // namespace kestrin
