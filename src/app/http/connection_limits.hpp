#pragma once
// How many connections the service holds at once, chosen so that the
// process's own limit of open files can never be reached through them.
#include <chrono>
#include <cstddef>

namespace kestrin::app::http {

struct ConnectionLimits {
  // Open connections of every stage: waiting for their head, waiting for a
  // thread, being answered, being closed.
  std::size_t connections = 1024;
  // Requests answered at once, each on a thread of its own.
  std::size_t exchanges = 256;
  // Bytes of a request head, the empty line included.
  std::size_t head_bytes = 64 * 1024;
  // A connection must send its first byte within this time, and then its
  // whole head within the same time again.
  std::chrono::steady_clock::duration head_time = std::chrono::seconds(10);
  // A POST body must have arrived within this time after its head; it is
  // read before a thread is taken, as the head is.
  std::chrono::steady_clock::duration body_time = std::chrono::seconds(10);
  // A complete request that finds every thread busy waits this long at most,
  // then gets 503.
  std::chrono::steady_clock::duration queue_time = std::chrono::seconds(5);

  // The bounds for a process that may hold `open_files` descriptors: a share
  // is kept for the program's own files (database, logs, served files, child
  // processes), and each exchange is counted with the files it may open.
  static ConnectionLimits for_open_files(std::size_t open_files);
};

}  // namespace kestrin::app::http
