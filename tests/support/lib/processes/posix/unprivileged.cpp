#include "support/lib/processes/unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrin::testing_support {
namespace {

constexpr uid_t NOBODY = 65534;

void write_all(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

}  // namespace

std::string run_unprivileged(const std::string& folder_it_needs, const std::function<std::string()>& work) {
  if (geteuid() != 0) return work();
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("no pipe for the unprivileged child");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start the unprivileged child");
  if (child == 0) {
    ::close(channel[0]);
    // The first byte says how the rest is to be read: R a result, E a failure.
    std::string answer;
    if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) {
      answer = "Ecannot give up root here";
    } else if (access(folder_it_needs.c_str(), X_OK) != 0) {
      answer = "E" + folder_it_needs + " is closed to other users";
    } else {
      try {
        answer = "R" + work();
      } catch (const std::exception& error) {
        answer = std::string("E") + error.what();
      }
    }
    write_all(channel[1], answer);
    _exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(channel[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
  ::close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (text.empty()) throw std::runtime_error("the unprivileged child ended without an answer");
  if (text[0] != 'R') throw std::runtime_error(text.substr(1));
  return text.substr(1);
}

}  // namespace kestrin::testing_support
