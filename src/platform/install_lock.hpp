#pragma once
// A lock that keeps two processes from installing into one workspace at once:
// an advisory lock on a file (POSIX) or a byte-range lock (Windows), held
// until the object goes away. Separate locks on one file exclude each other
// also within one process.
#include <functional>
#include <memory>
#include <string_view>

namespace kestrin::platform {

class FileLock {
 public:
  virtual ~FileLock() = default;  // releases the lock
};

// Takes an exclusive lock on the file (path text), creating it when missing.
// When another holder has it, calls `on_wait` once and then waits, without a
// time limit, until it is released. Fails with IoFailure carrying the
// system's text when the file cannot be opened or locked.
std::unique_ptr<FileLock> lock_file(std::string_view path_text, const std::function<void()>& on_wait);

}  // namespace kestrin::platform
