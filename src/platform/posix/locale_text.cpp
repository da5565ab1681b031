#include "platform/locale_text.hpp"

#include <unicode/uchar.h>

#include "core/text.hpp"

namespace kestrin::platform {
namespace {

// Windows' invariant table holds only mappings that go back again: the
// Kelvin and Ohm signs, the capital sharp s, İ and the title-case digraphs
// stay as they are there, and so they do here.
char32_t lower_like_windows(char32_t code_point) {
  auto cp = static_cast<UChar32>(code_point);
  UChar32 lower = u_tolower(cp);
  return static_cast<char32_t>(lower != cp && u_toupper(lower) == cp ? lower : cp);
}

}  // namespace

std::string lowercase_invariant(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for_each_code_point(utf8, [&](char32_t cp) { append_utf8(out, lower_like_windows(cp)); });
  return out;
}

}  // namespace kestrin::platform
