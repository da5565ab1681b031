#pragma once
// One connection whose request head has been read, as the thread that answers
// it sees it: blocking reads and writes with deadlines. The I/O itself runs on
// the service's shared I/O context; this thread only waits for it.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.hpp"

namespace kestrin::app::http {

// The client closed or reset the connection, or a deadline passed, while the
// answer was written.
class WriteFailure : public IoFailure {
 public:
  using IoFailure::IoFailure;
};

// A read failed or ran out of time; the text describes why.
class ReadFailure : public IoFailure {
 public:
  using IoFailure::IoFailure;
};

class Connection {
 public:
  using Clock = std::chrono::steady_clock;
  // Takes the socket back once the answer is complete, to let unread input
  // drain and close it.
  using Release = std::function<void(boost::asio::ip::tcp::socket)>;

  // `pending` holds the bytes read beyond the head; no read of the body
  // waits past `body_deadline` (the past when the body's time ran out before
  // the exchange began).
  Connection(boost::asio::ip::tcp::socket socket, std::string pending, Release release,
             Clock::time_point body_deadline = Clock::time_point::max());
  ~Connection();  // closes if `close` was not called
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Up to `count` bytes, fewer when the client closes first; all of them must
  // have arrived by `deadline`.
  std::string read_body(std::size_t count, Clock::time_point deadline);
  // Fails when the client has gone, when the time-out passes, and in any case
  // when the client takes no bytes for a minute: a reader that stalls cannot
  // hold a thread for ever.
  void write(std::string_view bytes);
  // From now on every read and every write fails when it waits longer.
  void set_time_out(Clock::duration limit) { time_out_ = limit; }
  // Ends the exchange: stops sending and hands the socket back, which lets
  // unread input drain briefly, so that the client sees the answer instead
  // of a reset, and closes it.
  void close();

 private:
  std::size_t read_some(char* data, std::size_t size, Clock::time_point deadline);  // 0 at end
  Clock::time_point deadline_for(std::optional<Clock::time_point> explicit_deadline) const;

  boost::asio::ip::tcp::socket socket_;
  std::string pending_;  // bytes read beyond the head, handed to read_body
  Release release_;
  std::optional<Clock::duration> time_out_;
  Clock::time_point body_deadline_;
  bool closed_ = false;
};

}  // namespace kestrin::app::http
