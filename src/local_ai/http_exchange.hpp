#pragma once
// A small HTTP client for the loopback model server: one request, one answer,
// each wait bounded by a time-out. Redirects are never followed and proxies
// from the environment are never used, so an answer always comes from the
// address asked.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::local_ai {

struct HttpRequest {
  std::string url;
  // A POST with this body when present; a GET without a body otherwise.
  std::optional<std::string> body;
  // Sends "Content-Type: application/json" (on a GET too).
  bool json_content_type = true;
  // Further headers, sent in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  // Bounds connecting and every later wait for the peer (sending, the status
  // line, each read of the body), not the exchange as a whole.
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
};

struct HttpResponse {
  long status = 0;
  // The whole body; empty when the body was handed out line by line or not read.
  std::string body;
};

bool is_success_status(long status);

// Every function below fails with IoFailure, carrying the transport's own
// description, when the server cannot be reached, the connection breaks or a
// wait runs past the time-out. An error status is no failure here: it is
// returned for the caller to judge.

// Reads the whole body.
HttpResponse http_exchange(const HttpRequest& request);

// Returns the status as soon as it has arrived and closes the connection
// without reading the body (a liveness probe).
long http_status(const HttpRequest& request);

// On a success status, hands each line of the body (without its line ending)
// to on_line as it arrives; on_line returns false to stop reading there. The
// last line counts even without a line feed. On an error status the body is
// collected in the response instead.
HttpResponse http_exchange_lines(const HttpRequest& request,
                                 const std::function<bool(std::string_view line)>& on_line);

}  // namespace kestrin::local_ai
