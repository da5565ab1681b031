/*
 * Writes a file through an unbuffered Win32 handle and turns failures into exceptions that name
 * the path. A caller creates the file, writes any number of pieces and then calls close, which is
 * where a late failure is reported. The destructor closes a file left open but stays silent.
 */
#include "platform/output_file.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

#include "core/errors.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::platform {
namespace {

class Win32OutputFile final : public OutputFile {
 public:
  Win32OutputFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32OutputFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // WriteFile takes a 32-bit count, so 2.5 GiB goes out in at least three calls.
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) fail(GetLastError());
      bytes.remove_prefix(written);
    }
  }

  void close() override {
    HANDLE handle = handle_;
    // Cleared before closing, so that the destructor does not close it again when fail throws.
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) fail(GetLastError());
  }

 private:
  [[noreturn]] void fail(DWORD code) const {
    throw IoFailure("Could not write " + path_ + ": " + win32::last_error_text(code));
  }

  HANDLE handle_;
  const std::string path_;
};

}  // namespace

std::unique_ptr<OutputFile> create_output_file(std::string_view path_text, bool) {
  std::string path(path_text);
  // An existing file is emptied. Others may read it meanwhile but not write.
  HANDLE handle = CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    std::string message = "Could not write " + path + ": " + win32::last_error_text(code);
    if (code == ERROR_PATH_NOT_FOUND) throw FileMissing(message);
    throw IoFailure(message);
  }
  return std::make_unique<Win32OutputFile>(handle, std::move(path));
}

}  // namespace kestrin::platform
