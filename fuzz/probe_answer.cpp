// ffprobe's answer as the probe reads it: any text gives clip metadata or one
// of the four failure kinds, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/errors.hpp"
#include "media/probe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    kestrin::media::clip_metadata_from_probe_output(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const kestrin::Failure&) {
  }
  return 0;
}
