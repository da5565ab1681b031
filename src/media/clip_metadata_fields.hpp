#pragma once
// The fields of clip metadata that later tool runs rely on.
#include "core/json.hpp"

namespace kestrin::media {

// Fail with InvalidInput when the field is absent or not of the right kind.
double metadata_duration(const Json& metadata);
long long metadata_stream(const Json& metadata);

}  // namespace kestrin::media
