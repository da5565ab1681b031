#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>

#include "stand_in.hpp"

namespace kestrin::stand_in {

// One client's connection. It has an I/O context of its own, run only by the
// thread that serves it, so that a pause in an answer can end as soon as the
// client closes the connection.
class Connection {
 public:
  boost::asio::ip::tcp::socket& socket() { return socket_; }

  // Answers the requests of the connection until the peer closes it.
  void serve(StandIn& stand_in);

 private:
  // Waits `delay` unless the client closes the connection first; false once
  // it has. Bytes that arrive meanwhile (a next request) are kept for the
  // reader.
  bool wait_unless_closed(std::chrono::milliseconds delay);
  void hold_until_closed();
  bool send_lines(const Reply& reply, unsigned version);
  void send_pieces(const Reply& reply, unsigned version);

  // All of these are used by the serving thread alone.
  boost::asio::io_context context_;
  boost::asio::ip::tcp::socket socket_{context_};
  boost::beast::flat_buffer buffer_;
  bool closed_ = false;
};

}  // namespace kestrin::stand_in
