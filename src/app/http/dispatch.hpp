#pragma once
// One connection's request, from its head to its answer: the guard, the POST
// body rules and the route.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/http/route_table.hpp"

namespace kestrin::app::http {

// What every request is checked against, and the routes that answer it.
struct Service {
  int port = 0;           // the bound port, for the allowed hosts
  std::string token;      // the access token every POST must carry
  std::function<bool()> closing;  // POSTs are refused once it holds
  const RouteTable* routes = nullptr;
  // How long a POST body may take to arrive; the service's is 10 seconds.
  std::chrono::milliseconds body_time_out = std::chrono::seconds(10);
};

// Reads one request from the connection, answers it and closes the
// connection. Runs on the connection's own thread; nothing escapes it.
void serve_connection(const Service& service, std::unique_ptr<boost::asio::io_context> context,
                      boost::asio::ip::tcp::socket socket);

}  // namespace kestrin::app::http
