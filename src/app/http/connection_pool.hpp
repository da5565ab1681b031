#pragma once
// Every accepted connection from its arrival until its socket is closed, on
// the service's one I/O thread: heads and POST bodies are read
// asynchronously (no thread waits for a client that is slow to ask), complete
// requests go to the
// exchange threads, and the HTTP layer's own refusals are written from here.
//
// Bounds: at most `connections` sockets are open at once. When a new one
// arrives at the bound, room is made by closing a connection that is only
// being drained after its answer or, failing that, the one that has waited
// longest for its head, so that idle, slow or pouring clients cannot keep
// others out; when every connection is a request waiting for or being
// answered, accepting waits until one closes.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "app/http/connection_limits.hpp"
#include "app/http/exchange_threads.hpp"

namespace kestrin::app::http {

class ConnectionPool {
 public:
  ConnectionPool(boost::asio::io_context& io, const ConnectionLimits& limits);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Before the first connection: what answers requests, and what to call
  // (on the I/O thread) when room appears after `has_room` said no.
  void start(RequestHandler handler, std::function<void()> on_room);

  // The members below run on the I/O thread only.
  // Whether another connection may be accepted (perhaps by closing one).
  bool has_room() const;
  void admit(boost::asio::ip::tcp::socket socket);
  // Closes the oldest connection that is being drained or, if none is, the
  // one that has waited longest for its head, to free its descriptor; false
  // when there is no such connection.
  bool make_room();
  // Closes every connection still waiting for its head and refuses every
  // request still waiting for a thread.
  void close_waiting();

  // Any thread: waits until no request is being answered.
  void wait_for_exchanges() { exchanges_.wait_until_idle(); }

 private:
  struct Arrival;
  struct Lingering;
  using Arrivals = std::list<std::shared_ptr<Arrival>>;
  using Lingerings = std::list<std::shared_ptr<Lingering>>;

  void read_more(const std::shared_ptr<Arrival>& arrival);
  void received(const std::shared_ptr<Arrival>& arrival);
  void time_out(const std::shared_ptr<Arrival>& arrival);
  // Gives a complete request (its body read, or its time over) to the
  // exchange threads.
  void hand_on(const std::shared_ptr<Arrival>& arrival, Connection::Clock::time_point body_deadline);
  // Ends an arrival's wait for its head, before its socket is handed on.
  void stop_waiting(Arrival& arrival);
  // Closes a connection that waits for its head, without an answer.
  void drop(Arrival& arrival);
  void refuse(boost::asio::ip::tcp::socket socket, int status, const std::string& reason);
  // Shuts the sending side, reads what the client still sends for a short
  // while so that it sees the answer rather than a reset, and closes.
  void linger(boost::asio::ip::tcp::socket socket);
  void drain(const std::shared_ptr<Lingering>& lingering);
  void end_linger(Lingering& lingering);
  void closed();  // one socket fewer is open

  boost::asio::io_context& io_;
  const ConnectionLimits limits_;
  ExchangeThreads exchanges_;
  std::function<void()> on_room_;
  // The members below are touched by the I/O thread only.
  Arrivals waiting_;       // connections reading their head, oldest first
  Lingerings lingering_;   // answered connections being drained, oldest first
  std::size_t open_ = 0;  // sockets accepted and not yet closed
  std::string drain_;     // where lingering input is read to and dropped
};

}  // namespace kestrin::app::http
