#include "platform/install_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/errors.hpp"
#include "platform/posix/error_text.hpp"

namespace kestrin::platform {
namespace {

class LockedFile final : public FileLock {
 public:
  explicit LockedFile(int fd) : fd_(fd) {}
  ~LockedFile() override { ::close(fd_); }  // closing drops the lock

 private:
  int fd_;
};

[[noreturn]] void fail(std::string_view path_text, int error) {
  throw IoFailure("Could not lock " + std::string(path_text) + ": " + error_text(error));
}

}  // namespace

std::unique_ptr<FileLock> lock_file(std::string_view path_text, const std::function<void()>& on_wait) {
  const std::string path(path_text);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail(path_text, errno);
  // flock locks belong to the open file, so two opens exclude each other even
  // in one process, and the lock ends with the process however it ends.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<LockedFile>(fd);
  if (errno != EWOULDBLOCK) {
    int error = errno;
    ::close(fd);
    fail(path_text, error);
  }
  if (on_wait) on_wait();
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(fd);
    fail(path_text, error);
  }
  return std::make_unique<LockedFile>(fd);
}

}  // namespace kestrin::platform
