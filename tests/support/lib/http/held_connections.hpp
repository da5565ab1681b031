#pragma once
// Many connections to one port, held open at once from one thread, as a
// hostile page or program holds them: idle, trickling a head, or pouring
// header bytes. Nothing here waits on a single connection.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrin::testing_support {

class HeldConnections {
 public:
  // Opens `count` connections to 127.0.0.1:port. Fails when the test process
  // cannot hold that many descriptors.
  HeldConnections(int port, std::size_t count);
  ~HeldConnections();  // closes every connection still open
  HeldConnections(const HeldConnections&) = delete;
  HeldConnections& operator=(const HeldConnections&) = delete;

  std::size_t size() const { return fds_.size(); }
  // Sends `bytes` on every connection still open, as much as each takes now.
  void send_to_all(const std::string& bytes);
  // On every connection, sends `head_start` and then filler header lines
  // until `total` bytes are sent or the server closes the connection; stops
  // at `deadline`. Returns how many connections the server ended first.
  std::size_t pour(const std::string& head_start, std::size_t total, std::chrono::steady_clock::time_point deadline);
  // Reads what each connection has received and notes those the server has
  // closed; waits until every one is closed or the deadline passes. Returns
  // how many the server closed; `answers` gets the bytes each received.
  std::size_t wait_until_closed(std::chrono::steady_clock::time_point deadline,
                                std::vector<std::string>* answers = nullptr);
  void close_all();

 private:
  std::vector<int> fds_;
  std::vector<std::string> received_;
  std::vector<bool> ended_;  // the server closed or reset it
};

// The resident memory of a process in bytes (VmRSS), 0 when it is gone.
std::size_t resident_bytes(int pid);

// Makes sure this process may hold `count` more descriptors: raises its own
// soft limit to the hard one. Fails when even that is too few.
void allow_open_files(std::size_t count);

}  // namespace kestrin::testing_support
