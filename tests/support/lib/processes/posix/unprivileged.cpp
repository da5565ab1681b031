#include "support/lib/processes/unprivileged.hpp"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace kestrin::testing_support {
namespace {

constexpr uid_t NOBODY = 65534;

// This thread's file-system identity as "nobody", for as long as it lives.
// Only the calling thread changes: the kernel keeps the file-system ids and
// the groups per thread (the raw system calls, not glibc's wrappers, which
// change every thread), and a file-system uid other than 0 drops the
// capabilities that bypass file permissions. A forked child would do the
// same, but a child of a process whose other threads hold locks (the
// sanitizer's allocator, SQLite's) can wait on them forever.
class FileIdentityOfNobody {
 public:
  FileIdentityOfNobody() {
    int count = ::getgroups(0, nullptr);
    groups_.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && ::getgroups(count, groups_.data()) != count) throw std::runtime_error("cannot read the groups");
    if (::syscall(SYS_setgroups, 0, nullptr) != 0) throw std::runtime_error("cannot give up the groups here");
    ::setfsgid(NOBODY);
    ::setfsuid(NOBODY);
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != NOBODY ||
        static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != NOBODY) {
      restore();
      throw std::runtime_error("cannot give up root here");
    }
  }
  ~FileIdentityOfNobody() { restore(); }
  FileIdentityOfNobody(const FileIdentityOfNobody&) = delete;
  FileIdentityOfNobody& operator=(const FileIdentityOfNobody&) = delete;

 private:
  void restore() {
    ::setfsuid(0);
    ::setfsgid(0);
    ::syscall(SYS_setgroups, groups_.size(), groups_.data());
  }
  std::vector<gid_t> groups_;
};

}  // namespace

std::string run_unprivileged(const std::string& folder_it_needs, const std::function<std::string()>& work) {
  if (::geteuid() != 0) return work();
  FileIdentityOfNobody nobody;
  // AT_EACCESS: checked as the file-system identity above, not the real one.
  if (::faccessat(AT_FDCWD, folder_it_needs.c_str(), X_OK, AT_EACCESS) != 0) {
    throw std::runtime_error(folder_it_needs + " is closed to other users");
  }
  return work();
}

}  // namespace kestrin::testing_support
