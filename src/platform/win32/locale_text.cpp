/*
 * Lowercases UTF-8 by way of UTF-16 with the invariant locale, so the user's language has no
 * effect.
 */
#include "platform/locale_text.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace kestrin::platform {

std::string lowercase_invariant(std::string_view utf8) {
  std::wstring wide = win32::widen(utf8);
  // LCMapStringEx rejects a length of zero, so empty text returns early.
  if (wide.empty()) return {};
  int size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), static_cast<int>(wide.size()),
                           nullptr, 0, nullptr, nullptr, 0);
  std::wstring lower(static_cast<size_t>(size), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), static_cast<int>(wide.size()), lower.data(),
                size, nullptr, nullptr, 0);
  return win32::narrow(lower);
}

}  // namespace kestrin::platform
