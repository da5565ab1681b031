/*
 * Reads two fields that later steps need from a clip's metadata, and throws InvalidInput where one
 * is missing instead of falling back to a default.
 */
#include "media/clip_metadata_fields.hpp"

#include "core/errors.hpp"
#include "core/json_member.hpp"

namespace kestrin::media {

double metadata_duration(const Json& metadata) {
  const Json* found = json_member(metadata, "duration", JsonType::number);
  if (!found) throw InvalidInput("The clip metadata has no duration; probe the clip again.");
  return found->get<double>();
}

long long metadata_stream(const Json& metadata) {
  const Json* found = json_member(metadata, "stream", JsonType::integer);
  // Index 0 is valid; a negative one is refused like a missing one.
  if (!found || found->get<long long>() < 0)
    throw InvalidInput("The clip metadata has no video stream index; probe the clip again.");
  return found->get<long long>();
}

}  // namespace kestrin::media
