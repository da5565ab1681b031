#pragma once
// The listening socket on 127.0.0.1 and the service's one I/O thread, which
// accepts connections and hands them to the connection pool.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/http/connection_limits.hpp"
#include "app/http/connection_pool.hpp"

namespace kestrin::app::http {

class Listener {
 public:
  // Binds 127.0.0.1:<port> (0 picks a free port) and listens; a port that
  // cannot be bound fails here. Connections wait in the backlog until
  // `serve`. The interrupt signal (Ctrl+C) is taken over at once, so that one
  // arriving right after the start is handled like any other.
  Listener(int port, ConnectionLimits limits);
  // Shuts down as `shut_down` does.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return bound_port_; }

  // Answers requests with `on_request` until `stop`; returns then, while
  // requests already being answered go on. An interrupt runs `on_interrupt`
  // on the calling thread, and `serve` returns after it. Called once.
  void serve(RequestHandler on_request, std::function<void()> on_interrupt);
  // Ends `serve` soon; safe from any thread.
  void stop();
  // Closes the listening socket.
  void close();
  // Closes the listening socket and every connection not yet being answered,
  // waits until the requests being answered are, then stops the I/O thread.
  void shut_down();

 private:
  void accept_next();   // I/O thread
  void accepted(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
  void run_io();        // the I/O thread's body
  void on_io_thread(const std::function<void()>& work);  // runs it there and waits

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;  // I/O thread only, once serving
  boost::asio::signal_set interrupts_;
  boost::asio::steady_timer retry_timer_;    // I/O thread only
  const ConnectionLimits limits_;
  ConnectionPool pool_;                      // I/O thread only, but for wait_for_exchanges
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;  // keeps io_ running
  int bound_port_ = 0;
  bool accepting_ = false;       // I/O thread only, once serving
  bool accept_paused_ = false;   // no room for a connection; I/O thread only
  bool accept_failing_ = false;  // the last accept failed; I/O thread only
  std::thread io_thread_;       // runs io_ from `serve` until `shut_down`

  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_asked_ = false;   // guarded by lock_
  bool interrupted_ = false;  // guarded by lock_
  bool shut_down_ = false;    // guarded by lock_
};

}  // namespace kestrin::app::http
