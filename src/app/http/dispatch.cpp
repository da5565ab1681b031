/*
 * Carries one request from its parsed head to its answer on the exchange's thread. serve_request
 * builds the Exchange, picks the GET or POST path and closes the connection whatever happened.
 * Both paths end in run_route, and what is thrown inside their lambdas goes to answer_failures. A
 * POST passes the length rules, the body read, the guard, the JSON checks and the closing check in
 * that order, so no handler sees an unchecked body.
 */
#include "app/http/dispatch.hpp"

#include <cstdio>

#include "app/http/body_length.hpp"
#include "app/http/exchange.hpp"
#include "app/http/failure_mapping.hpp"
#include "app/http/guard.hpp"
#include "app/http/request_target.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"

namespace kestrin::app::http {
namespace {


void run_route(const Service& service, Exchange& exchange, Method method, const RequestTarget& target,
               const Json& body) {
  auto match = service.routes->match(method, target.path);
  if (!match) throw NotFound("Not found");
  RouteCall call{exchange, target, match->parameters, body};
  (*match->handler)(call);
  // A POST handler may return without answering; `answered` tells, and the client then gets {"ok":
  // true}. A GET handler must send its own answer.
  if (method == Method::post && !exchange.answered()) exchange.json_response(Json{{"ok", true}});
}

void handle_get(const Service& service, Exchange& exchange) {
  if (!exchange.trusted(service.port, service.token, false)) return;
  RequestTarget target = split_target(exchange.request().target);
  answer_failures(exchange, Method::get, [&] { run_route(service, exchange, Method::get, target, Json::object()); });
}

// Only once the body rules and the guard have passed is the client told to
// send its body; a request that fails them gets its refusal without one.
void continue_if_asked(const Service& service, Exchange& exchange, std::size_t length) {
  const HttpRequest& request = exchange.request();
  // With no body there is nothing to wait for, and HTTP/1.0 has no interim answers.
  if (length == 0 || request.version == "HTTP/1.0") return;
  if (case_fold(request.header("Expect").value_or("")) != "100-continue") return;
  if (guard_refusal(request, service.port, service.token, true)) return;
  exchange.connection().write(request.version + " 100 Continue\r\n\r\n");
}

void handle_post(const Service& service, Exchange& exchange) {
  const HttpRequest& request = exchange.request();
  answer_failures(exchange, Method::post, [&] {
    // The body rules come before the guard, so an oversized request is
    // refused the same way whoever sends it.
    std::size_t length = announced_body_length(request, BODY_LIMIT);
    // Set before the interim answer, so that this write is bounded as well as the body read.
    exchange.connection().set_time_out(service.body_time_out);
    continue_if_asked(service, exchange, length);
    std::string body = exchange.connection().read_body(length, Connection::Clock::now() + service.body_time_out);

    if (!exchange.trusted(service.port, service.token, true)) return;
    std::string content_type = request.header("Content-Type").value_or("");
    // Parameters are cut off first: "application/json; charset=utf-8" is compared as its first 16
    // characters. Without a semicolon, find gives npos and the whole value is compared. The
    // comparison is case-sensitive, and a missing header fails it.
    if (content_type.substr(0, content_type.find(';')) != "application/json")
      throw InvalidInput("Expected JSON request");
    Json value = body.empty() ? Json::object() : parse_json(body);
    if (!value.is_object()) throw InvalidInput("Expected a JSON object");
    // Asked only after the body is in, so that a shutdown begun while it was arriving still stops
    // the handler from running.
    if (service.closing()) throw InvalidInput("Kestrin is finishing its current work and quitting.");
    run_route(service, exchange, Method::post, split_target(request.target), value);
  });
}

}  // namespace

void serve_request(const Service& service, Connection& connection, HttpRequest request) {
  try {
    Exchange exchange(connection, std::move(request));
    if (exchange.request().method == "GET") handle_get(service, exchange);
    else handle_post(service, exchange);
  } catch (const WriteFailure&) {
  } catch (const std::exception& error) {
    std::fprintf(stderr, "A connection failed: %s\n", error.what());
  }
  // Closing may throw too; that is swallowed here so that nothing leaves the thread.
  try {
    connection.close();
  } catch (...) {
  }
}

}  // namespace kestrin::app::http
