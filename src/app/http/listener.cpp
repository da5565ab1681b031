#include "app/http/listener.hpp"

#include <boost/asio/post.hpp>
#include <csignal>
#include <cstdio>
#include <thread>

#include "core/errors.hpp"
#include "platform/conventions.hpp"

namespace kestrin::app::http {
namespace asio = boost::asio;
using asio::ip::tcp;

Listener::Listener(int port) : acceptor_(io_), interrupts_(io_), retry_timer_(io_) {
  if (port < 0 || port > 65535) throw InvalidInput("Port " + std::to_string(port) + " is not a TCP port.");
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  acceptor_.open(endpoint.protocol());
  if (platform::reuse_listening_address()) acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  bound_port_ = acceptor_.local_endpoint().port();
  interrupts_.add(SIGINT);
}

void Listener::serve(ConnectionHandler on_connection, std::function<void()> on_interrupt) {
  on_connection_ = std::move(on_connection);
  interrupts_.async_wait([this, on_interrupt = std::move(on_interrupt)](const boost::system::error_code& error, int) {
    if (error) return;
    on_interrupt();
    io_.stop();
  });
  accept_next();
  io_.run();
}

void Listener::accept_next() {
  auto context = std::make_unique<asio::io_context>();
  auto& target = *context;
  acceptor_.async_accept(target, [this, context = std::move(context)](const boost::system::error_code& error,
                                                                        tcp::socket socket) mutable {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      // Out of descriptors, for example: try again shortly rather than spin.
      std::fprintf(stderr, "Accepting a connection failed: %s\n", error.message().c_str());
      retry_timer_.expires_after(std::chrono::milliseconds(100));
      retry_timer_.async_wait([this](const boost::system::error_code& e) {
        if (!e) accept_next();
      });
      return;
    }
    std::thread([this, context = std::move(context), socket = std::move(socket)]() mutable {
      on_connection_(std::move(context), std::move(socket));
    }).detach();
    accept_next();
  });
}

void Listener::stop() {
  asio::post(io_, [this] { io_.stop(); });
}

void Listener::close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

}  // namespace kestrin::app::http
