// A reply of the model server's /api/generate, as the description is read
// from it: a description or one of the four failure kinds, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "local_ai/description.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    kestrin::Json reply = kestrin::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    kestrin::local_ai::read_description(reply);
  } catch (const kestrin::Failure&) {
  }
  return 0;
}
