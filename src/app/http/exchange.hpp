#pragma once
// One request and its answer: the fixed header set, JSON answers and file
// answers with byte ranges.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/http/connection.hpp"
#include "app/http/request.hpp"
#include "core/json.hpp"

namespace kestrin::app::http {

using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

class Exchange {
 public:
  Exchange(Connection& connection, HttpRequest request) : connection_(connection), request_(std::move(request)) {}

  const HttpRequest& request() const { return request_; }
  Connection& connection() { return connection_; }
  // True once the status line has been written; nothing else can be sent then.
  bool answered() const { return answered_; }

  // The request guard: false, with the 403 answer written, when the request
  // does not come from this machine's own page (the token is checked for
  // commands only).
  bool trusted(int port, const std::string& token, bool check_token);

  // Status line, Server, Date, the fixed security headers, then `extra`.
  void send_headers(int status, std::string_view content_type, std::uint64_t length, const ExtraHeaders& extra = {});
  void json_response(const Json& value, int status = 200);
  // A JSON text already written (as to_json_text writes it) as the answer.
  void json_text_response(std::string_view body, int status = 200);
  void json_error(const std::string& message, int status) { json_response(Json{{"error", message}}, status); }
  // The file with `Range` support, streamed in reads of at most 64 KiB.
  void file_response(const std::filesystem::path& file);

 private:
  std::string header_set(int status, std::string_view content_type, std::uint64_t length,
                         const ExtraHeaders& extra = {});

  Connection& connection_;
  HttpRequest request_;
  bool answered_ = false;
};

// An answer of the HTTP layer itself (malformed request, unsupported method,
// no thread free): plain text, without the service's header set.
std::string protocol_refusal_text(int status, const std::string& reason);

// The `Server` header's value.
std::string server_version();
const char* reason_phrase(int status);

}  // namespace kestrin::app::http
