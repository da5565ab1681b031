/*
 * Carries the descriptor-level socket work for tests that hold many connections at once, and
 * measures or prepares the processes involved. A connection is handed out while it may still be
 * forming, and poll_sockets then tells when it can be used or has failed. The send and receive
 * calls leave the reason for a negative result in errno, so would_block() has to be asked before
 * another call changes it.
 */
#include "support/lib/http/held_connections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/lib/http/held_sockets.hpp"

namespace kestrin::testing_support {

namespace held_sockets {

int connect_non_blocking(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket failed: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect normally reports EINPROGRESS. A refusal that comes later shows up as
  // `failed` in poll_sockets.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    // Kept aside because close may overwrite errno.
    int error = errno;
    ::close(fd);
    throw std::runtime_error(std::string("connect failed: ") + std::strerror(error));
  }
  return fd;
}

void close_socket(int socket) { ::close(socket); }

// MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that would
// end the process.
long send_some(int socket, const char* bytes, std::size_t size) { return ::send(socket, bytes, size, MSG_NOSIGNAL); }

long receive_some(int socket, char* buffer, std::size_t size) { return ::recv(socket, buffer, size, 0); }

bool would_block() { return errno == EAGAIN; }

std::vector<Readiness> poll_sockets(const std::vector<int>& sockets, Direction direction, int milliseconds) {
  const short wanted = direction == Direction::receive ? POLLIN : POLLOUT;
  std::vector<pollfd> polls;
  // revents starts at 0, so a time-out leaves a socket neither ready nor failed.
  for (int socket : sockets) polls.push_back({socket, wanted, 0});
  ::poll(polls.data(), polls.size(), milliseconds);
  std::vector<Readiness> readiness;
  for (const pollfd& polled : polls)
    readiness.push_back({(polled.revents & wanted) != 0, (polled.revents & (POLLERR | POLLHUP)) != 0});
  return readiness;
}

}  // namespace held_sockets

std::size_t resident_bytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // For "VmRSS:  1234 kB", substr(6) drops the label, stoul skips the blanks and stops at the
  // unit: 1234 * 1024 = 1263616.
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;  // given in kB
  return 0;
}

void allow_open_files(std::size_t count) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // A process may raise its soft limit up to the hard one without privileges.
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < count)
    throw std::runtime_error("this test needs " + std::to_string(count) + " open files; the limit is " +
                             std::to_string(limit.rlim_cur));
}

}  // namespace kestrin::testing_support
