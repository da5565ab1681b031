#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/errors.hpp"

namespace kestrin::platform {
namespace {

class LockFile final : public InstanceLock {
 public:
  explicit LockFile(int fd) : fd_(fd) {}
  ~LockFile() override { ::close(fd_); }  // closing drops the advisory lock

 private:
  int fd_;
};

// A per-user place: the session's runtime folder, else the temporary folder
// with the user id in the name so that two users never share a lock.
std::string lock_path(int port) {
  std::string name = "Kestrin_" + std::to_string(port);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    return std::string(runtime) + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace

std::unique_ptr<InstanceLock> acquire_instance_lock(int port) {
  int fd = ::open(lock_path(port).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;  // no lock possible: start without one
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      throw ServiceFailure("Kestrin is already starting or quitting. Please try again shortly.");
    return nullptr;
  }
  return std::make_unique<LockFile>(fd);
}

}  // namespace kestrin::platform
