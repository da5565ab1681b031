#pragma once
// The listening socket on 127.0.0.1 and the serve loop that hands each
// accepted connection to a thread of its own.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>

namespace kestrin::app::http {

class Listener {
 public:
  using ConnectionHandler =
      std::function<void(std::unique_ptr<boost::asio::io_context>, boost::asio::ip::tcp::socket)>;

  // Binds 127.0.0.1:<port> (0 picks a free port) and listens; a port that
  // cannot be bound fails here. The interrupt signal (Ctrl+C) is taken over
  // at once, so that one arriving right after the start is handled like any
  // other.
  explicit Listener(int port);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return bound_port_; }

  // Serves until `stop`; each connection runs `on_connection` on a detached
  // thread. An interrupt runs `on_interrupt` on the loop's thread, which then
  // stops.
  void serve(ConnectionHandler on_connection, std::function<void()> on_interrupt);
  // Ends `serve` soon; safe from any thread.
  void stop();
  // Closes the listening socket.
  void close();

 private:
  void accept_next();

  boost::asio::io_context io_;  // run by the serving thread only
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::signal_set interrupts_;
  boost::asio::steady_timer retry_timer_;
  ConnectionHandler on_connection_;
  int bound_port_ = 0;
};

}  // namespace kestrin::app::http
