/*
 * Ties the listener, the route table and the handlers' shared state into one service. An interrupt
 * pauses the scan from within serve(), while a quit request signals both scan and setup, then
 * leaves stopping the listener to the quit sequence.
 */
#include "app/server.hpp"

#include "app/quit_sequence.hpp"
#include "app/routes/route_index.hpp"
#include "core/hash.hpp"
#include "platform/open_file_limit.hpp"

namespace kestrin::app {

// Members initialise in declaration order, which service_ relies on: it reads the port listener_
// has bound and keeps a pointer to routes_.
Server::Server(catalog::Catalogue& catalogue_in, const local_ai::Client& local_ai_in, ServiceSettings settings_in)
    : catalogue(catalogue_in),
      local_ai(local_ai_in),
      settings(std::move(settings_in)),
      token(base64_url(random_bytes(32))),
      listener_(settings.port, http::ConnectionLimits::for_open_files(platform::raise_open_file_limit())),
      routes_(routes::route_index(*this)),
      service_{listener_.port(), token, [this] { return closing(); }, &routes_} {}

void Server::serve() {
  listener_.serve([this](http::Connection& connection,
                         http::HttpRequest request) { http::serve_request(service_, connection, std::move(request)); },
                  [this] {
                    // The closing flag stays clear: only the scan is asked to
                    // stop, and waited for.
                    catalogue.pause_event.set();
                    catalogue.worker().wait();
                  });
}

Server::~Server() {
  // Requests still being answered use the routes: they finish first.
  listener_.shut_down();
}

void Server::close() { listener_.close(); }

void Server::request_quit() {
  bool expected = false;
  // Of two simultaneous quit requests only one changes false to true; the other returns here, so
  // one sequence starts.
  if (!closing_.compare_exchange_strong(expected, true)) return;
  catalogue.pause_event.set();
  setup.quit_event.set();
  start_quit_sequence(*this, [this] { listener_.stop(); });
}

}  // namespace kestrin::app
