#include "platform/locale_text.hpp"

#include <unicode/uchar.h>

#include "core/text.hpp"

namespace kestrin::platform {

std::string lowercase_invariant(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for_each_code_point(utf8, [&](char32_t cp) { append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)))); });
  return out;
}

}  // namespace kestrin::platform
