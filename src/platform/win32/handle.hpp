#pragma once
// A kernel object's handle (file, process, thread, job, pipe end), closed
// when its owner goes. Calls that fail with INVALID_HANDLE_VALUE and those
// that fail with null both leave it empty.
namespace kestrin::platform::win32 {

class Handle {
 public:
  using Native = void*;  // HANDLE, without <windows.h> in this header

  Handle() = default;
  explicit Handle(Native handle);
  Handle(Handle&& other) noexcept;
  Handle& operator=(Handle&& other) noexcept;
  ~Handle();

  Native get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }
  void reset();

 private:
  Native handle_ = nullptr;
};

}  // namespace kestrin::platform::win32
