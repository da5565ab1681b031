/*
 * Uses the existence of a mutex named after the port as the lock; nobody ever takes ownership of
 * it. The name disappears when its last handle closes.
 */
#include "platform/instance_lock.hpp"

#include <windows.h>

#include <string>

#include "core/errors.hpp"

namespace kestrin::platform {
namespace {

class NamedMutex final : public InstanceLock {
 public:
  explicit NamedMutex(HANDLE handle) : handle_(handle) {}
  ~NamedMutex() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<InstanceLock> acquire_instance_lock(int port) {
  std::wstring name = L"Kestrin_" + std::to_wstring(port);
  HANDLE handle = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!handle) return nullptr;  // start without the lock
  // Creating an existing mutex still succeeds, so only the last error shows it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    throw ServiceFailure("Kestrin is already starting or quitting. Please try again shortly.");
  }
  return std::make_unique<NamedMutex>(handle);
}

}  // namespace kestrin::platform
