#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::app::http {

struct HttpRequest {
  std::string method;
  std::string target;   // as sent: path and query, not decoded
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (names compare without letter case).
  std::optional<std::string> header(std::string_view name) const;
};

// Outcome of reading a request head: a request, nothing at all (an empty
// request line, which is closed without an answer), or a refusal by the HTTP
// layer with its status and reason.
struct HeadParse {
  std::optional<HttpRequest> request;
  int refusal_status = 0;
  std::string refusal_reason;
};

HeadParse parse_request_head(std::string_view head);

}  // namespace kestrin::app::http
