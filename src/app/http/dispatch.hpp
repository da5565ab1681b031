#pragma once
// One request, from its head to its answer: the guard, the POST body rules
// and the route.
#include <functional>
#include <string>

#include "app/http/connection.hpp"
#include "app/http/request.hpp"
#include "app/http/route_table.hpp"

namespace kestrin::app::http {

// What every request is checked against, and the routes that answer it.
struct Service {
  int port = 0;           // the bound port, for the allowed hosts
  std::string token;      // the access token every POST must carry
  std::function<bool()> closing;  // POSTs are refused once it holds
  const RouteTable* routes = nullptr;
};

// Answers a request whose head has been read, then closes the connection.
// Runs on the exchange's own thread; nothing escapes it.
void serve_request(const Service& service, Connection& connection, HttpRequest request);

}  // namespace kestrin::app::http
