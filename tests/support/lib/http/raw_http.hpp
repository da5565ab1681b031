#pragma once
// A deliberately plain HTTP client for tests: sends exactly the bytes given
// and reads the whole answer until the server closes, so that status lines,
// header order and bodies can be checked as they are on the wire.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace kestrin::testing_support {

struct RawResponse {
  std::string status_line;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
  std::vector<std::string> header_names() const;
  Json json() const;  // the body parsed as JSON
};

// Sends `request` to 127.0.0.1:port, optionally closing the sending side
// afterwards, and parses the answer. An empty answer gives status 0.
RawResponse raw_exchange(int port, const std::string& request, bool half_close = false, int timeout_seconds = 30);

// One connection for a conversation in steps (an interim answer, then the
// rest of the request).
class RawConversation {
 public:
  explicit RawConversation(int port, int timeout_seconds = 30);
  ~RawConversation();
  RawConversation(const RawConversation&) = delete;
  RawConversation& operator=(const RawConversation&) = delete;
  void send(const std::string& bytes);
  // Bytes up to and including `end` (or all until the server closes).
  std::string receive_until(const std::string& end);
  // Everything until the server closes, parsed.
  RawResponse answer();

 private:
  // Reads once more into unread_; false when the server has closed or the
  // time-out passed.
  bool read_more();

  struct Socket;  // the connection and its I/O context
  std::unique_ptr<Socket> socket_;
  std::chrono::seconds timeout_;
  std::string unread_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A GET or POST with Host 127.0.0.1:<port> and the given extra headers.
RawResponse http_get(int port, const std::string& target, const Headers& extra = {});
RawResponse http_post(int port, const std::string& target, const std::string& body, const Headers& extra = {});
// A POST as the page sends it: JSON content type and the access token.
RawResponse post_json(int port, const std::string& target, const std::string& token, const std::string& body = "{}");

}  // namespace kestrin::testing_support
