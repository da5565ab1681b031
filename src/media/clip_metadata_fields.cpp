#include "media/clip_metadata_fields.hpp"

#include "core/errors.hpp"

namespace kestrin::media {

double metadata_duration(const Json& metadata) {
  auto found = metadata.is_object() ? metadata.find("duration") : metadata.end();
  if (!metadata.is_object() || found == metadata.end() || !found->is_number())
    throw InvalidInput("The clip metadata has no duration; probe the clip again.");
  return found->get<double>();
}

long long metadata_stream(const Json& metadata) {
  auto found = metadata.is_object() ? metadata.find("stream") : metadata.end();
  if (!metadata.is_object() || found == metadata.end() || !found->is_number_integer() || found->get<long long>() < 0)
    throw InvalidInput("The clip metadata has no video stream index; probe the clip again.");
  return found->get<long long>();
}

}  // namespace kestrin::media
