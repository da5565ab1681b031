// What the JSON reader accepts, the writer writes and the reader reads back
// as the same value, in both layouts; what it refuses is InvalidInput.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/errors.hpp"
#include "core/json.hpp"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value;
  try {
    value = parse_json(text);
  } catch (const InvalidInput&) {
    return 0;
  }
  for (JsonStyle style : {JsonStyle{}, JsonStyle{.indent = 2}}) {
    std::string written = to_json_text(value, style);
    Json again = parse_json(written);
    if (again != value) std::abort();
    if (to_json_text(again, style) != written) std::abort();
  }
  return 0;
}
