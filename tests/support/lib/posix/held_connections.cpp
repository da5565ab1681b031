/*
 * Opens many loopback connections from a single thread and drives them with non-blocking sockets
 * and poll. The descriptors, the bytes received and the ended flags are parallel vectors: one
 * index means the same connection in each, so closed descriptors become -1 rather than being
 * erased. Sending and receiving both mark connections that have ended, and sending skips those.
 * Two helpers read a process's resident memory and raise the limit of open files.
 */
#include "support/lib/held_connections.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kestrin::testing_support {
namespace {

int connect_non_blocking(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket failed: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect normally reports EINPROGRESS; whether it succeeded shows later, when
  // the socket is polled.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    // Saved first because close may overwrite errno.
    int error = errno;
    ::close(fd);
    throw std::runtime_error(std::string("connect failed: ") + std::strerror(error));
  }
  return fd;
}

}  // namespace

HeldConnections::HeldConnections(int port, std::size_t count) {
  // Asks for 64 descriptors beyond the connections: 1000 connections require a limit of at least
  // 1064.
  allow_open_files(count + 64);
  fds_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) fds_.push_back(connect_non_blocking(port));
  received_.resize(count);
  ended_.resize(count, false);
}

HeldConnections::~HeldConnections() { close_all(); }

void HeldConnections::close_all() {
  for (int& fd : fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void HeldConnections::send_to_all(const std::string& bytes) {
  // A connection still being set up takes nothing yet: wait until each is
  // writable (or has failed), briefly.
  std::vector<pollfd> polls;
  for (int fd : fds_)
    if (fd >= 0) polls.push_back({fd, POLLOUT, 0});
  ::poll(polls.data(), polls.size(), 5000);
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    if (fds_[i] < 0 || ended_[i]) continue;
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the test process. EAGAIN only means a full buffer, so the connection still counts as open.
    if (::send(fds_[i], bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) ended_[i] = true;
  }
}

std::size_t HeldConnections::pour(const std::string& head_start, std::size_t total,
                                  std::chrono::steady_clock::time_point deadline) {
  std::string filler;
  while (filler.size() < 65536) filler += "X-Filler: " + std::string(100, 'f') + "\r\n";
  std::vector<std::size_t> sent(fds_.size(), 0);
  for (;;) {
    std::vector<pollfd> polls;
    // Maps a poll entry back to its connection: if only connections 0 and 2 still have bytes to
    // send, polls[1] belongs to connection 2.
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0 || ended_[i] || sent[i] >= total) continue;
      polls.push_back({fds_[i], POLLOUT, 0});
      which.push_back(i);
    }
    if (polls.empty() || std::chrono::steady_clock::now() >= deadline) break;
    ::poll(polls.data(), polls.size(), 100);
    for (std::size_t k = 0; k < polls.size(); ++k) {
      std::size_t i = which[k];
      if (polls[k].revents & (POLLERR | POLLHUP)) {
        ended_[i] = true;
        continue;
      }
      if (!(polls[k].revents & POLLOUT)) continue;
      const std::string& piece = sent[i] == 0 ? head_start : filler;
      // Caps the piece so that no connection exceeds total: with 60000 of 100000 bytes sent, at
      // most 40000 more are offered.
      std::size_t size = std::min(piece.size(), total - sent[i]);
      ssize_t n = ::send(fds_[i], piece.data(), size, MSG_NOSIGNAL);
      if (n > 0) sent[i] += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN) ended_[i] = true;
    }
  }
  // Counts all flags set so far, including those from earlier calls.
  std::size_t ended = 0;
  for (bool e : ended_) ended += e;
  return ended;
}

std::size_t HeldConnections::wait_until_closed(std::chrono::steady_clock::time_point deadline,
                                               std::vector<std::string>* answers) {
  // Kept apart from ended_, because a connection whose sending failed may still hold an answer to
  // read.
  std::vector<bool> eof(fds_.size(), false);
  char buffer[65536];
  for (;;) {
    std::vector<pollfd> polls;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0 || eof[i]) continue;
      polls.push_back({fds_[i], POLLIN, 0});
      which.push_back(i);
    }
    if (polls.empty() || std::chrono::steady_clock::now() >= deadline) break;
    ::poll(polls.data(), polls.size(), 100);
    for (std::size_t k = 0; k < polls.size(); ++k) {
      // Errors and hang-ups are read as well: recv first delivers the bytes still waiting and then
      // reports the end.
      if (!(polls[k].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      std::size_t i = which[k];
      ssize_t n = ::recv(fds_[i], buffer, sizeof buffer, 0);
      if (n > 0) {
        received_[i].append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        eof[i] = true;
        ended_[i] = true;
      }
    }
  }
  // received_ grows across calls, so the answers include bytes read by earlier ones.
  if (answers) *answers = received_;
  std::size_t closed = 0;
  for (bool e : eof) closed += e;
  return closed;
}

std::size_t resident_bytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;  // given in kB
  return 0;
}

void allow_open_files(std::size_t count) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // A process may raise its soft limit up to the hard one without privileges; only a hard limit
  // below count makes this fail.
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < count)
    throw std::runtime_error("this test needs " + std::to_string(count) + " open files; the limit is " +
                             std::to_string(limit.rlim_cur));
}

}  // namespace kestrin::testing_support
