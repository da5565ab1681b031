// The Unicode properties from the generated tables: the ICU that Windows 10
// ships is missing on older systems and under Wine, and the tables match the
// Linux build's ICU exactly.
#include "platform/unicode.hpp"

#include "platform/unicode_tables/unicode_tables.hpp"

namespace kestrin::platform {

std::u32string full_case_fold(std::u32string_view code_points) {
  std::u32string out;
  out.reserve(code_points.size());
  for (char32_t code_point : code_points) unicode_tables::append_case_folded(out, code_point);
  return out;
}

bool is_letter(char32_t code_point) { return unicode_tables::is_letter(code_point); }
bool is_number(char32_t code_point) { return unicode_tables::is_number(code_point); }

}  // namespace kestrin::platform
