#pragma once
// One accepted TCP connection, read and written by the thread that serves it.
// Reads and writes wait without limit unless a time-out is set (a POST sets
// one for the rest of its exchange).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrin::app {

// The client closed or reset the connection, or a deadline passed, while the
// answer was written.
class WriteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read failed or ran out of time; the text describes why.
class ReadFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // The context is shared with whoever else holds socket objects made on it:
  // on Windows every socket object, a moved-from one too, unregisters from
  // its context when destroyed, so the context must outlive them all.
  Connection(std::shared_ptr<boost::asio::io_context> context, boost::asio::ip::tcp::socket socket);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Bytes up to and including the blank line that ends a request head, or
  // nullopt when the client closed before sending anything. Throws
  // ReadFailure when the head is longer than `limit` or the connection breaks.
  std::optional<std::string> read_head(size_t limit);
  // Up to `count` bytes, fewer when the client closes first; all of them must
  // have arrived by `deadline`.
  std::string read_body(size_t count, Clock::time_point deadline);
  void write(std::string_view bytes);
  // From now on every read and every write fails when it waits longer.
  void set_time_out(Clock::duration limit) { time_out_ = limit; }
  // Ends the exchange: stops sending, lets unread input drain briefly so that
  // the client sees the answer instead of a reset, and closes.
  void close();

 private:
  size_t read_some(char* data, size_t size, std::optional<Clock::time_point> deadline = std::nullopt);  // 0 at end
  std::optional<Clock::time_point> deadline_for(std::optional<Clock::time_point> explicit_deadline) const;

  std::shared_ptr<boost::asio::io_context> context_;
  boost::asio::ip::tcp::socket socket_;
  std::string pending_;  // bytes read beyond the head, handed to read_body
  std::optional<Clock::duration> time_out_;
  bool closed_ = false;
};

}  // namespace kestrin::app
