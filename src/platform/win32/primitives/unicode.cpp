// The Unicode properties from the generated tables: the ICU that Windows 10
// ships is missing on older systems and under Wine, and the tables match the
// Linux build's ICU exactly.
#include "platform/unicode.hpp"

#include <windows.h>

#include "platform/unicode_tables/unicode_tables.hpp"

namespace kestrin::platform {

std::u32string full_case_fold(std::u32string_view code_points) {
  std::u32string out;
  out.reserve(code_points.size());
  for (char32_t code_point : code_points) unicode_tables::append_case_folded(out, code_point);
  return out;
}

// Composition through the system's NormalizeString, which works on UTF-16.
std::u32string canonical_composition(std::u32string_view code_points) {
  std::wstring wide;
  wide.reserve(code_points.size());
  for (char32_t code_point : code_points) {
    if (code_point >= 0x10000) {
      char32_t offset = code_point - 0x10000;
      wide += static_cast<wchar_t>(0xD800 + (offset >> 10));
      wide += static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code_point);
    }
  }
  if (wide.empty()) return {};
  const int source_length = static_cast<int>(wide.size());
  int estimate = NormalizeString(NormalizationC, wide.c_str(), source_length, nullptr, 0);
  std::wstring composed;
  // The estimate can fall short; the call says how much more it needs.
  for (int attempt = 0; attempt < 4 && estimate > 0; ++attempt) {
    composed.assign(static_cast<size_t>(estimate), L'\0');
    int length = NormalizeString(NormalizationC, wide.c_str(), source_length, composed.data(), estimate);
    if (length > 0) {
      composed.resize(static_cast<size_t>(length));
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::u32string(code_points);
    estimate = -length;
    composed.clear();
  }
  if (composed.empty()) return std::u32string(code_points);
  std::u32string out;
  out.reserve(composed.size());
  for (size_t i = 0; i < composed.size(); ++i) {
    char32_t unit = static_cast<char16_t>(composed[i]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < composed.size()) {
      char32_t low = static_cast<char16_t>(composed[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        out += 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
        continue;
      }
    }
    out += unit;
  }
  return out;
}

bool is_letter(char32_t code_point) { return unicode_tables::is_letter(code_point); }
bool is_number(char32_t code_point) { return unicode_tables::is_number(code_point); }

}  // namespace kestrin::platform
