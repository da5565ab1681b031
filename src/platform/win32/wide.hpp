#pragma once
// UTF-8 <-> UTF-16 for the Windows implementation. Path texts that hold an
// unpaired surrogate travel as WTF-8, so they survive the round trip and are
// recognised as not encodable by the UTF-8 checks of the identities.
#include <string>
#include <string_view>

namespace kestrin::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
std::string last_error_text(unsigned long code);

}  // namespace kestrin::platform::win32
