#pragma once
// The health result: whether the model server answers and has both models.
#include <string>

#include "core/json.hpp"

namespace kestrin::local_ai {

// The reachable shape from a reply of GET /api/tags: `ready`, `missing` (the
// vision model, then the embedding model, when neither the name nor the name
// with ":latest" is listed) and `models` (every listed name once, sorted by
// code point). A model list that is not a list of objects with a text `name`
// fails with InvalidInput.
Json health_from_tags(const Json& tags);

// The unreachable shape: `ready` false, both models missing, `error`.
Json unreachable_health(const std::string& message);

}  // namespace kestrin::local_ai
