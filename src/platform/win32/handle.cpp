/*
 * Keeps one owner for each native handle: a move empties its source, and reset nulls the handle
 * after closing it, so repeating it does nothing.
 */
#include "platform/win32/handle.hpp"

#include <windows.h>

#include <utility>

namespace kestrin::platform::win32 {

Handle::Handle(Native handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}

Handle::Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Handle& Handle::operator=(Handle&& other) noexcept {
  // Otherwise self-assignment would close the handle.
  if (this != &other) {
    reset();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Handle::~Handle() { reset(); }

void Handle::reset() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace kestrin::platform::win32
