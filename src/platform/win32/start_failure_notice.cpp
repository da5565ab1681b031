/*
 * Shows a text in a modal error box and returns once the user dismisses it.
 */
#include "platform/start_failure_notice.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace kestrin::platform {

void show_start_failure_notice(const std::string& text) {
  // 16 is MB_OK | MB_ICONERROR.
  MessageBoxW(nullptr, win32::widen(text).c_str(), L"Kestrin", 16);
}

}  // namespace kestrin::platform
