/*
 * Looks up a member by name and type, answering a wrong owner, an absent name and a wrong type
 * alike with nullptr, which the copying form turns into null.
 */
#include "core/json_member.hpp"

namespace kestrin {
namespace {

bool has_type(const Json& value, JsonType wanted) {
  switch (wanted) {
    case JsonType::any: return true;
    case JsonType::object: return value.is_object();
    case JsonType::array: return value.is_array();
    case JsonType::text: return value.is_string();
    case JsonType::number: return value.is_number();
    case JsonType::integer: return value.is_number_integer();
    case JsonType::boolean: return value.is_boolean();
  }
  return false;
}

}  // namespace

const Json* json_member(const Json& owner, std::string_view name, JsonType wanted) {
  if (!owner.is_object()) return nullptr;
  auto found = owner.find(name);
  if (found == owner.end() || !has_type(*found, wanted)) return nullptr;
  // Points into `owner`, so it must not be used once that value is changed or destroyed.
  return &*found;
}

Json json_member_or_null(const Json& owner, std::string_view name) {
  const Json* member = json_member(owner, name);
  return member ? *member : Json(nullptr);
}

}  // namespace kestrin
