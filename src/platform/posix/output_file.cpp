/*
 * Creates or truncates a file and writes bytes to it through a raw descriptor. Failures to open,
 * write or explicitly close become exceptions that carry the path and the system's error text.
 */
#include "platform/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/errors.hpp"
#include "platform/posix/error_text.hpp"

namespace kestrin::platform {
namespace {

class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        // A signal that arrived before anything was written: no byte was consumed, so the same
        // bytes are offered again.
        if (errno == EINTR) continue;
        fail(errno);
      }
      // write may take fewer bytes than offered: if it takes 4096 of 10000, the next round starts
      // at the remaining 5904.
      bytes.remove_prefix(static_cast<size_t>(written));
    }
  }

  void close() override {
    int fd = fd_;
    // Cleared before the call below can lead to a throw, so that the destructor does not close the
    // same number a second time.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(errno);
  }

 private:
  [[noreturn]] void fail(int error) const {
    throw IoFailure("Could not write " + path_ + ": " + error_text(error));
  }

  int fd_;
  const std::string path_;
};

}  // namespace

std::unique_ptr<OutputFile> create_output_file(std::string_view path_text, bool executable) {
  std::string path(path_text);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0777 : 0666);
  if (fd < 0) {
    // Saved first, because building the message may change errno.
    int error = errno;
    std::string message = "Could not write " + path + ": " + error_text(error);
    if (error == ENOENT || error == ENOTDIR) throw FileMissing(message);
    throw IoFailure(message);
  }
  return std::make_unique<PosixOutputFile>(fd, std::move(path));
}

}  // namespace kestrin::platform
