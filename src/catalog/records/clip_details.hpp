#pragma once
// The JSON columns of a clip record as values, and the details that the view
// and the search text both show: the model's description with the user's
// overrides laid over it.
#include "core/json.hpp"

namespace kestrin::catalog {

// A JSON column as stored: null or empty text reads as `empty`; a value that
// is already decoded is returned as it is.
Json decoded_column(const Json& column, const Json& empty);

// The members of `ai` with every member of `overrides` replacing or adding to
// them; a value that is not an object counts as an empty one.
Json merged_details(const Json& ai, const Json& overrides);

}  // namespace kestrin::catalog
