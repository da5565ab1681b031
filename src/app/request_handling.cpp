#include "app/request_handling.hpp"

#include <cstdio>
#include <optional>

#include "app/connection.hpp"
#include "app/exchange.hpp"
#include "app/request_target.hpp"
#include "app/routes.hpp"
#include "app/server.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"

namespace kestrin::app {
namespace {

constexpr size_t HEAD_LIMIT = 1 << 20;
constexpr long long BODY_LIMIT = 20000;
constexpr auto BODY_TIME_OUT = std::chrono::seconds(10);

// Failures that none of the four kinds describe (a database failure, say)
// leave the request unanswered; their trace goes to the error output.
void report_unanswered(const HttpRequest& request, const std::exception& error) {
  std::fprintf(stderr, "Request %s %s was left unanswered:\n%s: %s\n", request.method.c_str(),
               request.target.c_str(), failure_kind(error), error.what());
}

int status_for(const Failure& failure, bool get) {
  if (dynamic_cast<const NotFound*>(&failure)) return 404;
  if (dynamic_cast<const FileMissing*>(&failure)) return get ? 404 : 400;
  return 400;
}

// Answers a failure of the request's own kind, or reports it when that is
// impossible (the answer has begun, or writing the error fails).
void answer_failure(Exchange& exchange, const Failure& failure, bool get) {
  if (exchange.answered()) return report_unanswered(exchange.request(), failure);
  try {
    exchange.json_error(failure.what(), status_for(failure, get));
  } catch (const std::exception& error) {
    report_unanswered(exchange.request(), error);
  }
}

void handle_get(Server& server, Exchange& exchange) {
  try {
    if (!exchange.trusted(server.port(), server.token, false)) return;
    RequestTarget target = split_target(exchange.request().target);
    if (!dispatch_get(server, exchange, target)) exchange.json_error("Not found", 404);
  } catch (const WriteFailure&) {
    // The client went away (a preview abandoned half-way): nothing to tell.
  } catch (const Failure& failure) {
    answer_failure(exchange, failure, true);
  } catch (const std::exception& error) {
    report_unanswered(exchange.request(), error);
  }
}

// Content-Length as a whole number: optional sign, digits, surrounding spaces.
std::optional<long long> read_content_length(const std::string& text, std::string& problem) {
  std::string value = trim(text);
  size_t i = (!value.empty() && (value[0] == '+' || value[0] == '-')) ? 1 : 0;
  bool digits = i < value.size();
  for (size_t k = i; k < value.size(); ++k)
    if (value[k] < '0' || value[k] > '9') digits = false;
  if (!digits) {
    problem = "Content-Length must be a whole number, not '" + to_valid_utf8(text) + "'.";
    return std::nullopt;
  }
  if (value.size() - i > 12) return value[0] == '-' ? -1 : BODY_LIMIT + 1;  // far outside the limit either way
  return std::stoll(value);
}

void handle_post(Server& server, Exchange& exchange) {
  const HttpRequest& request = exchange.request();
  try {
    // The body rules come before the guard, so an oversized request is
    // refused the same way whoever sends it.
    long long length = 0;
    if (auto header = request.header("Content-Length")) {
      std::string problem;
      auto parsed = read_content_length(*header, problem);
      if (!parsed) return exchange.json_error(problem, 400);
      length = *parsed;
    }
    if (length < 0 || length > BODY_LIMIT) return exchange.json_error("Request is too large", 400);
    exchange.connection().set_time_out(BODY_TIME_OUT);
    std::string body;
    try {
      body = exchange.connection().read_body(static_cast<size_t>(length), Connection::Clock::now() + BODY_TIME_OUT);
    } catch (const ReadFailure& failure) {
      return exchange.json_error(failure.what(), 400);
    }

    if (!exchange.trusted(server.port(), server.token, true)) return;
    std::string content_type = request.header("Content-Type").value_or("");
    if (content_type.substr(0, content_type.find(';')) != "application/json")
      return exchange.json_error("Expected JSON request", 400);
    Json value = body.empty() ? Json::object() : parse_json(body);
    if (!value.is_object()) return exchange.json_error("Expected a JSON object", 400);
    if (server.closing()) return exchange.json_error("Kestrin is finishing its current work and quitting.", 400);

    std::string path = split_target(request.target).path;
    if (!dispatch_post(server, exchange, path, value)) {
      if (!exchange.answered()) exchange.json_error("Not found", 404);
      return;
    }
    if (!exchange.answered()) exchange.json_response(Json{{"ok", true}});
  } catch (const Failure& failure) {
    answer_failure(exchange, failure, false);
  } catch (const std::exception& error) {
    report_unanswered(request, error);
  }
}

}  // namespace

void serve_connection(Server& server, std::shared_ptr<boost::asio::io_context> context,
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
        if (exchange.request().method == "GET") handle_get(server, exchange);
        else handle_post(server, exchange);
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

}  // namespace kestrin::app
