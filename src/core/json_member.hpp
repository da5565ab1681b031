#pragma once
// Reading one member of a JSON object that comes from outside (a tool's
// answer, a request body, a stored record), where a member that is absent and
// one of another type are usually refused or defaulted alike.
#include <string_view>

#include "core/json.hpp"

namespace kestrin {

enum class JsonType {
  any,      // present, null included
  object,
  array,
  text,
  number,   // integer or not
  integer,  // a whole number as written (5, not 5.0)
  boolean,
};

// The member `name` of `owner` when `owner` is an object that has it with the
// wanted type; nullptr otherwise, also when `owner` is no object at all.
const Json* json_member(const Json& owner, std::string_view name, JsonType wanted = JsonType::any);

// A copy of the member `name` of `owner`, or null when it has none.
Json json_member_or_null(const Json& owner, std::string_view name);

}  // namespace kestrin
