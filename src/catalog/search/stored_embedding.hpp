#pragma once
// The vector held by a clip's `embedding` column, as search compares it.
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace kestrin::catalog {

// The numbers of a column value that is a JSON text of an array of numbers,
// in order, each as the JSON reader gives it as a double. Anything else holds
// no comparable vector and gives nothing: null, an empty text, a text that is
// not JSON or not an array of numbers, a value that is not text.
std::optional<std::vector<double>> stored_embedding(const Json& column);

// The same from the column's text, several times faster for the usual array
// of numbers; other texts take the general reader, so the answer never
// differs from stored_embedding's.
std::optional<std::vector<double>> stored_embedding_text(std::string_view text);

}  // namespace kestrin::catalog
