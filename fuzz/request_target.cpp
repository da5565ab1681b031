// Request targets: the path is kept as sent, and every decoded query text is
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/http/request_target.hpp"
#include "core/text.hpp"

using namespace kestrin;
using namespace kestrin::app::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  RequestTarget split = split_target(target);
  if (target.substr(0, split.path.size()) != split.path) std::abort();
  if (split.path.find('?') != std::string::npos) std::abort();
  for (const auto& [name, value] : split.query) {
    if (to_valid_utf8(name) != name || to_valid_utf8(value) != value) std::abort();
  }
  std::string decoded = decode_form_component(target);
  if (to_valid_utf8(decoded) != decoded) std::abort();
  return 0;
}
