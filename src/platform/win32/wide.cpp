/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, and turns Windows error codes
 * into UTF-8 messages through the same conversion. Neither converter reports an error: widen puts
 * U+FFFD where a byte cannot begin a complete sequence.
 */
#include "platform/win32/wide.hpp"

#include <windows.h>

#include "core/text.hpp"

namespace kestrin::platform::win32 {

std::wstring widen(std::string_view utf8) {
  std::wstring out;
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < utf8.size()) {
    unsigned char b0 = byte(i);
    char32_t cp;
    size_t n;
    // The length tests keep the reads inside the text: a sequence cut off at the end falls to the
    // last branch, which moves on by one byte.
    if (b0 < 0x80) { cp = b0; n = 1; }
    else if ((b0 & 0xE0) == 0xC0 && i + 1 < utf8.size()) { cp = ((b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F); n = 2; }
    else if ((b0 & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      cp = ((b0 & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F); n = 3;
    } else if ((b0 & 0xF8) == 0xF0 && i + 3 < utf8.size()) {
      cp = ((b0 & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
      n = 4;
    } else { cp = 0xFFFD; n = 1; }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00.
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);  // a lone surrogate from WTF-8 comes back as itself
    }
    i += n;
  }
  return out;
}

std::string narrow(std::wstring_view utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    // Lone surrogates come out as three-byte WTF-8 sequences on purpose.
    append_utf8(out, cp);
  }
  return out;
}

std::string last_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A length of zero means no message was found, so code 5 would read "Windows error 5".
  std::string text = length ? narrow(std::wstring_view(buffer, length)) : "Windows error " + std::to_string(code);
  // The system allocated this buffer; narrow has already copied its text.
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace kestrin::platform::win32
