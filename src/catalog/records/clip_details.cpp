/*
 * Decodes stored JSON columns and merges two decoded objects one level deep.
 */
#include "catalog/records/clip_details.hpp"

namespace kestrin::catalog {

Json decoded_column(const Json& column, const Json& empty) {
  if (column.is_null()) return empty;
  if (!column.is_string()) return column;
  const auto& text = column.get_ref<const std::string&>();
  if (text.empty()) return empty;
  Json value = parse_json(text);
  // The stored text "null" also reads as `empty`.
  return value.is_null() ? empty : value;
}

Json merged_details(const Json& ai, const Json& overrides) {
  Json details = ai.is_object() ? ai : Json::object();
  // A nested value is replaced whole, and a null override still replaces the model's value.
  if (overrides.is_object())
    for (const auto& [field, value] : overrides.items()) details[field] = value;
  return details;
}

}  // namespace kestrin::catalog
