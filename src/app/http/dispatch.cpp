#include "app/http/dispatch.hpp"

#include <cstdio>
#include <optional>

#include "app/http/connection.hpp"
#include "app/http/exchange.hpp"
#include "app/http/failure_mapping.hpp"
#include "app/http/request_target.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "core/whole_number.hpp"

namespace kestrin::app::http {
namespace {

constexpr size_t HEAD_LIMIT = 1 << 20;
constexpr std::int64_t BODY_LIMIT = 20000;

void run_route(const Service& service, Exchange& exchange, Method method, const RequestTarget& target,
               const Json& body) {
  auto match = service.routes->match(method, target.path);
  if (!match) throw NotFound("Not found");
  RouteCall call{exchange, target, match->parameters, body};
  (*match->handler)(call);
  if (method == Method::post && !exchange.answered()) exchange.json_response(Json{{"ok", true}});
}

void handle_get(const Service& service, Exchange& exchange) {
  if (!exchange.trusted(service.port, service.token, false)) return;
  RequestTarget target = split_target(exchange.request().target);
  answer_failures(exchange, Method::get, [&] { run_route(service, exchange, Method::get, target, Json::object()); });
}

// Content-Length: a whole number, optionally signed and surrounded by spaces.
std::int64_t content_length(const HttpRequest& request) {
  auto header = request.header("Content-Length");
  if (!header) return 0;
  auto length = read_whole_number(*header);
  if (!length)
    throw InvalidInput("Content-Length must be a whole number, not '" + to_valid_utf8(*header) + "'.");
  if (*length < 0 || *length > BODY_LIMIT) throw InvalidInput("Request is too large");
  return *length;
}

void handle_post(const Service& service, Exchange& exchange) {
  const HttpRequest& request = exchange.request();
  answer_failures(exchange, Method::post, [&] {
    // The body rules come before the guard, so an oversized request is
    // refused the same way whoever sends it.
    std::int64_t length = content_length(request);
    exchange.connection().set_time_out(service.body_time_out);
    std::string body = exchange.connection().read_body(static_cast<size_t>(length),
                                                       Connection::Clock::now() + service.body_time_out);

    if (!exchange.trusted(service.port, service.token, true)) return;
    std::string content_type = request.header("Content-Type").value_or("");
    if (content_type.substr(0, content_type.find(';')) != "application/json")
      throw InvalidInput("Expected JSON request");
    Json value = body.empty() ? Json::object() : parse_json(body);
    if (!value.is_object()) throw InvalidInput("Expected a JSON object");
    if (service.closing()) throw InvalidInput("Kestrin is finishing its current work and quitting.");
    run_route(service, exchange, Method::post, split_target(request.target), value);
  });
}

}  // namespace

void serve_connection(const Service& service, std::unique_ptr<boost::asio::io_context> context,
                      boost::asio::ip::tcp::socket socket) {
  Connection connection(std::move(context), std::move(socket));
  try {
    std::optional<std::string> head = connection.read_head(HEAD_LIMIT);
    if (head) {
      HeadParse parsed = parse_request_head(*head);
      if (parsed.request) {
        HttpRequest& request = *parsed.request;
        if (request.version != "HTTP/1.0" && case_fold(request.header("Expect").value_or("")) == "100-continue")
          connection.write("HTTP/1.0 100 Continue\r\n\r\n");
        Exchange exchange(connection, std::move(request));
        if (exchange.request().method == "GET") handle_get(service, exchange);
        else handle_post(service, exchange);
      } else if (parsed.refusal_status) {
        send_protocol_refusal(connection, parsed.refusal_status, parsed.refusal_reason);
      }
    }
  } catch (const ReadFailure&) {
    // A head that never completed: there is no request to answer.
  } catch (const WriteFailure&) {
  } catch (const std::exception& error) {
    std::fprintf(stderr, "A connection failed: %s\n", error.what());
  }
  try {
    connection.close();
  } catch (...) {
  }
}

}  // namespace kestrin::app::http
