#include "platform/standard_streams.hpp"

#include <cstdio>

#include "platform/win32/wide.hpp"

namespace kestrin::platform {

void append_standard_streams_to(const std::string& output_file, const std::string& error_file) {
  // Windows' C library has no line buffering (_IOLBF acts as full buffering),
  // so the streams are unbuffered: every line reaches the file at once.
  if (_wfreopen(win32::widen(output_file).c_str(), L"a", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (_wfreopen(win32::widen(error_file).c_str(), L"a", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace kestrin::platform
