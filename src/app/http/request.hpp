#pragma once
// The request head: how far it has arrived, and what it says.
#include <cstddef>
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
  // How many headers of that name the request has.
  std::size_t header_count(std::string_view name) const;
};

// Follows the bytes of a request head as they arrive. Every line must end in
// CR LF: a bare CR or LF, or a NUL byte, makes the head malformed at once, so
// that no client can keep a connection waiting for an end that its own line
// ends will never form.
class HeadScanner {
 public:
  enum class State {
    incomplete,  // more bytes are needed
    complete,    // the head ends after `length()` bytes with an empty line
    empty,       // the first line is empty: a connection with nothing to ask
    malformed,   // 400
    too_long,    // no end within the limit: 414 for the request line, else 431
  };
  explicit HeadScanner(std::size_t limit) : limit_(limit) {}

  // `received` is everything read so far (each call sees the earlier bytes
  // again, followed by new ones); only the new bytes are examined.
  State scan(std::string_view received);
  std::size_t length() const { return length_; }
  // Whether the request line itself was over the limit.
  bool request_line_too_long() const { return line_start_ == 0; }

 private:
  std::size_t limit_;
  std::size_t checked_ = 0;     // bytes examined
  std::size_t line_start_ = 0;  // where the current line began
  std::size_t length_ = 0;
  State state_ = State::incomplete;
};

// Outcome of reading a request head: a request, nothing at all (an empty
// request line, which is closed without an answer), or a refusal by the HTTP
// layer with its status and reason.
struct HeadParse {
  std::optional<HttpRequest> request;
  int refusal_status = 0;
  std::string refusal_reason;
};

// `head` is a complete head as HeadScanner delimits it (or any text: what is
// not a request is refused).
HeadParse parse_request_head(std::string_view head);

}  // namespace kestrin::app::http
