/*
 * Locks a file across processes by taking an exclusive lock on its first byte. It tries without
 * waiting first, so that the caller hears through on_wait only when another holder exists, then
 * blocks until the lock is free. The returned object owns the handle and with it the lock.
 */
#include "platform/install_lock.hpp"

#include <windows.h>

#include <string>

#include "core/errors.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::platform {
namespace {

class LockedFile final : public FileLock {
 public:
  explicit LockedFile(HANDLE handle) : handle_(handle) {}
  ~LockedFile() override { CloseHandle(handle_); }  // closing the handle releases its locks

 private:
  HANDLE handle_;
};

[[noreturn]] void fail(std::string_view path_text, DWORD code) {
  throw IoFailure("Could not lock " + std::string(path_text) + ": " + win32::last_error_text(code));
}

bool lock_first_byte(HANDLE handle, DWORD flags) {
  // The zeroed structure sets the offset to 0. Windows allows locks beyond the end of a file, so
  // an empty file works too.
  OVERLAPPED at_start{};
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at_start) != 0;
}

}  // namespace

std::unique_ptr<FileLock> lock_file(std::string_view path_text, const std::function<void()>& on_wait) {
  // Full sharing lets other processes open the file and compete for the lock.
  HANDLE handle = CreateFileW(win32::widen(path_text).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(path_text, GetLastError());
  if (lock_first_byte(handle, LOCKFILE_FAIL_IMMEDIATELY)) return std::make_unique<LockedFile>(handle);
  DWORD code = GetLastError();
  if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
    CloseHandle(handle);
    fail(path_text, code);
  }
  if (on_wait) on_wait();
  if (!lock_first_byte(handle, 0)) {
    code = GetLastError();
    CloseHandle(handle);
    fail(path_text, code);
  }
  return std::make_unique<LockedFile>(handle);
}

}  // namespace kestrin::platform
