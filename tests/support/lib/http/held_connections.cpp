/*
 * Opens many connections to one port and drives them all from the calling thread. fds_, received_
 * and ended_ run in parallel, one entry per connection: an fd of -1 is closed, and one marked in
 * ended_ is sent nothing more. pour and wait_until_closed share one pattern: gather the
 * connections still of interest, poll them and handle the ready ones, until none is left or the
 * deadline passes.
 */
#include "support/lib/http/held_connections.hpp"

#include <algorithm>

#include "support/lib/http/held_sockets.hpp"

namespace kestrin::testing_support {

using namespace held_sockets;

HeldConnections::HeldConnections(int port, std::size_t count) {
  allow_open_files(count + 64);
  fds_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) fds_.push_back(connect_non_blocking(port));
  received_.resize(count);
  ended_.resize(count, false);
}

HeldConnections::~HeldConnections() { close_all(); }

void HeldConnections::close_all() {
  for (int& fd : fds_) {
    if (fd >= 0) close_socket(fd);
    // Marks the entry closed, so the destructor closes nothing twice after an explicit call.
    fd = -1;
  }
}

void HeldConnections::send_to_all(const std::string& bytes) {
  // A connection still being set up takes nothing yet: wait until each is
  // writable (or has failed), briefly.
  std::vector<int> open;
  for (int fd : fds_)
    if (fd >= 0) open.push_back(fd);
  poll_sockets(open, Direction::send, 5000);
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    if (fds_[i] < 0 || ended_[i]) continue;
    // One attempt each: what a connection does not take now is not sent later. A full send buffer
    // does not end the connection, any other failure does.
    if (send_some(fds_[i], bytes.data(), bytes.size()) < 0 && !would_block()) ended_[i] = true;
  }
}

std::size_t HeldConnections::pour(const std::string& head_start, std::size_t total,
                                  std::chrono::steady_clock::time_point deadline) {
  // A line has 112 bytes, so the filler grows to 586 lines, 65632 bytes.
  std::string filler;
  while (filler.size() < 65536) filler += "X-Filler: " + std::string(100, 'f') + "\r\n";
  std::vector<std::size_t> sent(fds_.size(), 0);
  for (;;) {
    std::vector<int> sockets;
    // sockets leaves out finished connections, so this maps a poll result back to its connection's
    // index.
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0 || ended_[i] || sent[i] >= total) continue;
      sockets.push_back(fds_[i]);
      which.push_back(i);
    }
    if (sockets.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::vector<Readiness> readiness = poll_sockets(sockets, Direction::send, 100);
    for (std::size_t k = 0; k < sockets.size(); ++k) {
      std::size_t i = which[k];
      if (readiness[k].failed) {
        ended_[i] = true;
        continue;
      }
      if (!readiness[k].ready) continue;
      const std::string& piece = sent[i] == 0 ? head_start : filler;
      // Keeps to the total: with 100000 wanted and 90000 sent, at most 10000 more go out.
      std::size_t size = std::min(piece.size(), total - sent[i]);
      long n = send_some(fds_[i], piece.data(), size);
      if (n > 0) sent[i] += static_cast<std::size_t>(n);
      else if (n < 0 && !would_block()) ended_[i] = true;
    }
  }
  // ended_ lasts between calls, so connections that ended earlier count too.
  std::size_t ended = 0;
  for (bool e : ended_) ended += e;
  return ended;
}

std::size_t HeldConnections::wait_until_closed(std::chrono::steady_clock::time_point deadline,
                                               std::vector<std::string>* answers) {
  // Kept apart from ended_: a connection that failed in sending may still hold an answer to read.
  std::vector<bool> eof(fds_.size(), false);
  char buffer[65536];
  for (;;) {
    std::vector<int> sockets;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0 || eof[i]) continue;
      sockets.push_back(fds_[i]);
      which.push_back(i);
    }
    if (sockets.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::vector<Readiness> readiness = poll_sockets(sockets, Direction::receive, 100);
    for (std::size_t k = 0; k < sockets.size(); ++k) {
      // A pending failure is read too: the read tells a close from a reset.
      if (!readiness[k].ready && !readiness[k].failed) continue;
      std::size_t i = which[k];
      long n = receive_some(fds_[i], buffer, sizeof buffer);
      if (n > 0) {
        received_[i].append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || !would_block()) {
        // A reset counts as closed just like an orderly end.
        eof[i] = true;
        ended_[i] = true;
      }
    }
  }
  // These are the bytes received over all calls so far, handed out even when the deadline has
  // passed.
  if (answers) *answers = received_;
  std::size_t closed = 0;
  for (bool e : eof) closed += e;
  return closed;
}

}  // namespace kestrin::testing_support
