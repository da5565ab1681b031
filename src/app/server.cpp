#include "app/server.hpp"

#include <boost/asio/post.hpp>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include "app/request_handling.hpp"
#include "app/quit_sequence.hpp"
#include "core/hash.hpp"

namespace kestrin::app {
namespace asio = boost::asio;
using asio::ip::tcp;

Server::Server(catalog::Catalogue& catalogue_in, local_ai::Client& local_ai_in, ServiceSettings settings_in)
    : catalogue(catalogue_in),
      local_ai(local_ai_in),
      settings(std::move(settings_in)),
      token(base64_url(random_bytes(32))),
      acceptor_(io_),
      interrupts_(io_),
      retry_timer_(io_) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(settings.port));
  if (settings.port < 0 || settings.port > 65535)
    throw std::runtime_error("Port " + std::to_string(settings.port) + " is not a TCP port.");
  acceptor_.open(endpoint.protocol());
#ifndef _WIN32
  // Lets a restart bind while connections of the last run linger in
  // TIME_WAIT; it never allows two listeners.
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
#endif
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  bound_port_ = acceptor_.local_endpoint().port();
  // Taken over now, so that an interrupt right after the start line is
  // handled like any other.
  interrupts_.add(SIGINT);
}

void Server::serve() {
  interrupts_.async_wait([this](const boost::system::error_code& error, int) {
    if (!error) on_interrupt();
  });
  accept_next();
  io_.run();
}

void Server::accept_next() {
  // Shared by every socket object made on it (see Connection): the handler,
  // the serving thread and the connection each keep it.
  auto context = std::make_shared<asio::io_context>();
  auto& target = *context;
  acceptor_.async_accept(target, [this, context](const boost::system::error_code& error, tcp::socket socket) mutable {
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
    std::thread([this, context, socket = std::optional<tcp::socket>(std::move(socket))]() mutable {
      serve_connection(*this, context, std::move(*socket));
      socket.reset();  // before this thread lets go of the context
    }).detach();
    accept_next();
  });
}

void Server::on_interrupt() {
  // The closing flag stays clear: only the scan is asked to stop, and waited for.
  catalogue.pause_event.set();
  catalogue.worker().wait();
  io_.stop();
}

void Server::stop_serving() {
  asio::post(io_, [this] { io_.stop(); });
}

void Server::close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

void Server::request_quit() {
  bool expected = false;
  if (!closing_.compare_exchange_strong(expected, true)) return;
  catalogue.pause_event.set();
  start_quit_sequence(*this, [this] { stop_serving(); });
}

}  // namespace kestrin::app
